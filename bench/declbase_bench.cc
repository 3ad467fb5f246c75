// Capture and syntax build of a real source tree, first run and an unchanged
// second run that reuses the first run's rows.
//
//   declbase_bench [source-dir ...]
//
// The directories are copied into one scratch git repository (default: the
// Go module sources setup.sh fetched into $DRAVIK_DEPS_DIR/go/mod). Prints
// files per second of each run and the reuse speed-up.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dravik/base/process.h"
#include "dravik/declbase/build.h"
#include "dravik/declbase/capture.h"

namespace fs = std::filesystem;
using namespace dravik;

namespace {

// Global and system git configuration are switched off, so the user's settings cannot change the
// scratch repository. A failure prints git's stderr and exits with status 1.
void git(const fs::path& repo, std::vector<std::string> args) {
  // Prepends git -C repo, so every command runs in that repository.
  args.insert(args.begin(), {"git", "-C", repo.string()});
  process::RunOptions options;
  options.env = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  process::ProcessResult result = process::run(args, options);
  if (result.exit_code != 0) {
    std::fprintf(stderr, "git failed: %s\n", result.stderr_data.c_str());
    std::exit(1);
  }
}

struct RunResult {
  double capture_seconds;
  double build_seconds;
  declbase::SyntaxBuildReport report;
  std::size_t entries;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A fresh parser pool per run. Capture and build are timed apart; previous is null on the first
// run, and on the second it is the first run's database, whose rows the build may reuse.
RunResult run(const fs::path& repo, const fs::path& work, sqlite::Database* previous) {
  syntax::ParserPool pool;
  auto start = std::chrono::steady_clock::now();
  declbase::SourceManifest manifest = declbase::capture_sources(repo, work / "scratch");
  double capture = seconds_since(start);
  start = std::chrono::steady_clock::now();
  declbase::BuildOptions options;
  options.pool = &pool;
  options.previous = previous;
  options.repo_path = repo;
  declbase::SyntaxBuildReport report =
      declbase::build_declbase(work / "syntax.db", manifest, options);
  // The manifest's entry count is the file count behind files per second.
  return {capture, seconds_since(start), report, manifest.entries.size()};
}

void print(const char* name, const RunResult& r) {
  const auto& c = r.report.counts;
  // Files per second divides the entries by capture and build together.
  double total = r.capture_seconds + r.build_seconds;
  std::printf(
      "%-9s %6zu entries  capture %6.2fs  build %6.2fs  total %6.2fs  %8.0f files/s  "
      "(parsed %lld partial %lld failed %lld skipped %lld unsupported %lld, reused %lld)\n",
      name, r.entries, r.capture_seconds, r.build_seconds, total, r.entries / total,
      static_cast<long long>(c.parsed), static_cast<long long>(c.partial),
      static_cast<long long>(c.failed), static_cast<long long>(c.skipped),
      static_cast<long long>(c.unsupported), static_cast<long long>(r.report.reused_files));
}

}  // namespace

// Directories from the command line, else three Go module folders under DRAVIK_DEPS_DIR or the
// HOME cache.
int main(int argc, char** argv) {
  std::vector<fs::path> sources(argv + 1, argv + argc);
  if (sources.empty()) {
    const char* deps = std::getenv("DRAVIK_DEPS_DIR");
    fs::path mod =
        fs::path(deps ? deps : std::string(std::getenv("HOME")) + "/.cache/dravik-deps") / "go/mod";
    sources = {mod / "golang.org", mod / "github.com", mod / "google.golang.org"};
  }
  for (const fs::path& source : sources) {
    // Any source that is not a directory stops the bench with status 2 before anything is copied.
    if (!fs::is_directory(source)) {
      std::fprintf(stderr,
                   "usage: declbase_bench [source-dir ...]\n%s is no directory (run ./setup.sh)\n",
                   source.c_str());
      return 2;
    }
  }
  // The scratch root is named by process id, so two benches running at once do not share it.
  fs::path root = fs::temp_directory_path() / ("declbase-bench-" + std::to_string(::getpid()));
  fs::path repo = root / "repo";
  fs::create_directories(repo);
  for (const fs::path& source : sources) {
    // Each source lands under its last path component; symbolic links are copied as links.
    fs::copy(source, repo / source.filename(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  // Everything is committed, so the capture sees a tracked tree.
  git(repo, {"init", "-q"});
  git(repo, {"add", "-A"});
  git(repo, {"-c", "user.name=bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m",
             "tree"});

  RunResult first = run(repo, root / "first", nullptr);
  // The first run's database, read-only and immutable, is the previous state of the unchanged
  // second run.
  sqlite::Database previous = sqlite::Database::open_readonly(root / "first/syntax.db", true);
  RunResult second = run(repo, root / "second", &previous);
  // Closed before the scratch root is removed.
  previous.close();
  print("first", first);
  print("unchanged", second);
  double first_total = first.capture_seconds + first.build_seconds;
  double second_total = second.capture_seconds + second.build_seconds;
  // Both ratios in percent: the whole second run against the first, and its build alone.
  std::printf("unchanged run costs %.1f%% of the first (build alone %.1f%%)\n",
              100 * second_total / first_total, 100 * second.build_seconds / first.build_seconds);
  // Reached only on success; an earlier exit leaves the scratch root in place.
  fs::remove_all(root);
  return 0;
}
