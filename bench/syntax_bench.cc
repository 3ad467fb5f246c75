// Extraction throughput per language: parse time, walk time, MB/s and
// files/s over the source files found under the given directories (default:
// this repository and the grammar sources in the dependency cache).
//
//   syntax_bench [DIR...]
//
// Files are classified by suffix; files over 1 MiB are skipped, as the
// declaration store skips them. Single-threaded: the figures are per core.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/syntax/languages.h"
#include "dravik/syntax/parser_pool.h"
#include "dravik/syntax/walk.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Files larger than 1 MiB (1,048,576 bytes) are skipped before they are read; a file of exactly
// that size is still measured, because the test is strictly greater than.
constexpr std::uintmax_t MAX_SOURCE_BYTES = 1 << 20;

// Accumulated per language and then summed into the "all" row. Parse and walk seconds are kept
// apart so that print_row can report a parse-only rate next to the combined rate.
struct Totals {
  std::size_t files = 0;
  std::size_t bytes = 0;
  std::size_t symbols = 0;
  double parse_seconds = 0;
  double walk_seconds = 0;
};

// Binary mode keeps newline translation from changing the byte count that is added to
// Totals::bytes.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Megabytes are decimal (bytes / 1e6). The two MB/s columns divide by parse time alone and by
// parse plus walk time: 5,000,000 bytes parsed in 0.5 s and walked in 0.5 s print 10.0 and 5.0,
// and 10 files in that second print 10 files/s.
void print_row(const std::string& language, const Totals& t) {
  const double mb = static_cast<double>(t.bytes) / 1e6;
  const double total = t.parse_seconds + t.walk_seconds;
  std::printf("%-11s %7zu %9.2f %9zu %9.3f %9.3f %10.1f %10.1f %10.0f\n", language.c_str(), t.files,
              mb, t.symbols, t.parse_seconds, t.walk_seconds, mb / t.parse_seconds, mb / total,
              static_cast<double>(t.files) / total);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> roots;
  for (int i = 1; i < argc; ++i) roots.emplace_back(argv[i]);
  // With no arguments, the source tree and the tree-sitter directory under the dependency cache
  // are scanned; the DRAVIK_DEPS_DIR environment variable overrides the compiled-in cache path.
  if (roots.empty()) {
    roots.emplace_back(DRAVIK_SOURCE_DIR);
    const char* deps = std::getenv("DRAVIK_DEPS_DIR");
    roots.emplace_back(fs::path(deps != nullptr ? deps : DRAVIK_DEPS_DIR) / "tree-sitter");
  }

  // std::map keeps the languages sorted, so the rows print in name order.
  std::map<std::string, Totals> by_language;
  dravik::syntax::ParserPool pool;
  for (const fs::path& root : roots) {
    for (auto it =
             fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
      // A directory named "build" is not descended into at any depth, so its contents never reach
      // the totals.
      if (it->is_directory() && it->path().filename() == "build") {
        it.disable_recursion_pending();
        continue;
      }
      // Symlinks are skipped even when they point at regular files, since is_regular_file follows
      // the link but is_symlink does not.
      if (!it->is_regular_file() || it->is_symlink() || it->file_size() > MAX_SOURCE_BYTES) {
        continue;
      }
      // A path that maps to no language is dropped before its contents are read.
      const auto language = dravik::syntax::language_for_path(it->path().string());
      if (!language) continue;
      const std::string source = read_file(it->path());

      // The parse time is held in a local and added only after the walk succeeds, so a file whose
      // walk throws adds nothing to any total.
      const auto parse_start = Clock::now();
      dravik::syntax::Tree tree = pool.parse(*language, source);
      const double parse_seconds = seconds_since(parse_start);
      const auto walk_start = Clock::now();
      std::size_t symbols = 0;
      try {
        symbols = dravik::syntax::walk_declarations(*language, tree.root_node(), source,
                                                    it->path().string(), "hash")
                      .size();
      } catch (const std::exception&) {
        continue;  // not UTF-8: extraction would not walk it
      }
      // The entry for a language is created by its first successful file, so a language whose
      // files all fail gets no row.
      Totals& t = by_language[*language];
      t.walk_seconds += seconds_since(walk_start);
      t.parse_seconds += parse_seconds;
      t.files += 1;
      t.bytes += source.size();
      t.symbols += symbols;
    }
  }

  std::printf("%-11s %7s %9s %9s %9s %9s %10s %10s %10s\n", "language", "files", "MB", "symbols",
              "parse s", "walk s", "parse MB/s", "MB/s", "files/s");
  // The "all" row sums the raw totals, so its rates come from total bytes over total time rather
  // than from averaging the rows.
  Totals all;
  for (const auto& [language, t] : by_language) {
    print_row(language, t);
    all.files += t.files;
    all.bytes += t.bytes;
    all.symbols += t.symbols;
    all.parse_seconds += t.parse_seconds;
    all.walk_seconds += t.walk_seconds;
  }
  print_row("all", all);
  return 0;
}
