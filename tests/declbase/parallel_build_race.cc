// Built with ThreadSanitizer (declbase_tsan_tests): a syntax build parses on
// eight workers, hands trees to a callback on each worker and results to the
// writer, including a failure part-way through.
#include <gtest/gtest.h>

#include <mutex>

#include "dravik/declbase/build.h"
#include "dravik/declbase/capture.h"
#include "scratch.h"

namespace dravik::declbase {
namespace {

TEST(ParallelBuildRace, WorkersHandOverSafely) {
  testkit::ScratchDir dir;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 200; ++i) {
    files.emplace_back("src/m" + std::to_string(i) + ".py",
                       "class C" + std::to_string(i) + ":\n    def f(self):\n        pass\n");
  }
  testkit::make_git_repo(dir / "repo", files);
  const SourceManifest manifest = capture_sources(dir / "repo", dir / "scratch");

  syntax::ParserPool pool;
  std::mutex mutex;
  std::size_t bytes = 0;
  BuildOptions options{.pool = &pool, .threads = 8, .repo_path = dir / "repo"};
  for (const auto& [path, body] : files) options.parse_for.insert(path);
  options.on_parsed = [&](const ParsedFile& file) {
    file.pool.parse("python", file.data);  // the worker's own pool
    std::lock_guard lock(mutex);
    bytes += file.data.size();
  };
  EXPECT_EQ(build_declbase(dir / "a.db", manifest, options).counts.parsed, 200);

  options.on_parsed = [](const ParsedFile& file) {
    if (file.captured.file_path == "src/m150.py") throw std::runtime_error("stop");
  };
  EXPECT_THROW(build_declbase(dir / "b.db", manifest, options), std::runtime_error);
}

}  // namespace
}  // namespace dravik::declbase
