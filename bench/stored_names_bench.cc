// Name lookups of a published snapshot from the names it keeps against the
// indexes built from all its rows: the declaration store's spellings and,
// where the snapshot holds SCIP data, its SCIP names. Checks that both give
// the same hits and prints, per name, the median time of each and what the
// built index cost once; and what writing the SCIP names costs, on a copy
// of the snapshot without them.
//
//   ninja -C build stored_names_bench
//   build/bench/stored_names_bench SNAPSHOT.db NAME...
//
// SNAPSHOT.db is a snapshot database (DRAVIK_HOME/scip/local/<slug>/main/
// index-*.db); it is opened read-only and copied into the temporary
// directory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/declbase/syntax_name_map.h"
#include "dravik/declbase/syntax_spellings.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/symbols/scip_spellings.h"

using namespace dravik;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

double median_ms(const std::function<void()>& lookup) {
  std::vector<double> times;
  for (int round = 0; round < 9; ++round) {
    const auto start = Clock::now();
    lookup();
    times.push_back(ms(Clock::now() - start));
  }
  std::nth_element(times.begin(), times.begin() + 4, times.end());
  return times[4];
}

std::vector<std::string> symbols_of(const std::vector<symbols::SpellingHit>& hits) {
  std::vector<std::string> out;
  for (const symbols::SpellingHit& hit : hits) {
    out.push_back(hit.candidate->symbol + (hit.exact_case ? "" : "~") + (hit.module ? "/" : ""));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SNAPSHOT.db NAME...\n", argv[0]);
    return 2;
  }
  sqlite::Database db = sqlite::Database::open_readonly(argv[1], true);
  const bool syntax = declbase::has_syntax_spellings(db);
  const bool scip = symbols::has_scip_spellings(db);
  std::printf("%s: syntax spellings %s, SCIP names %s\n", argv[1], syntax ? "kept" : "none",
              scip ? "kept" : "none");

  std::optional<symbols::SpellingIndex> syntax_index;
  std::optional<symbols::SpellingIndex> scip_index;
  auto start = Clock::now();
  if (syntax) syntax_index.emplace(declbase::syntax_name_map(db, {.uncovered_only = false}));
  std::printf("built syntax index: %.1f ms\n", ms(Clock::now() - start));
  start = Clock::now();
  if (scip) scip_index.emplace(symbols::name_map(db));
  std::printf("built SCIP index: %.1f ms\n", ms(Clock::now() - start));

  int differing = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    if (syntax) {
      const auto stored = declbase::find_stored_spellings(db, name);
      const auto built = syntax_index->find(name);
      differing += symbols_of(stored.hits) != symbols_of(built);
      std::printf("syntax %-24s %6zu hits  stored %8.2f ms  built %8.2f ms\n", name.c_str(),
                  built.size(), median_ms([&] { declbase::find_stored_spellings(db, name); }),
                  median_ms([&] { syntax_index->find(name); }));
    }
    if (scip) {
      const auto stored = symbols::find_stored_scip_spellings(db, name);
      const auto built = scip_index->find(name);
      differing += symbols_of(stored.hits) != symbols_of(built);
      std::printf("SCIP   %-24s %6zu hits  stored %8.2f ms  built %8.2f ms\n", name.c_str(),
                  built.size(), median_ms([&] { symbols::find_stored_scip_spellings(db, name); }),
                  median_ms([&] { scip_index->find(name); }));
    }
  }
  if (scip) {
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() / "stored_names_bench.db";
    std::filesystem::copy_file(argv[1], copy, std::filesystem::copy_options::overwrite_existing);
    {
      sqlite::Database writable = sqlite::Database::open(copy);
      writable.exec("DROP TABLE scip_spellings; DROP TABLE scip_names");
      start = Clock::now();
      writable.exec("BEGIN");
      symbols::write_scip_spellings(writable);
      writable.exec("COMMIT");
      std::printf("wrote SCIP names: %.1f ms\n", ms(Clock::now() - start));
    }
    std::filesystem::remove(copy);
  }
  std::printf("%d lookups differ\n", differing);
  return differing == 0 ? 0 : 1;
}
