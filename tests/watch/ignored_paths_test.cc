#include "dravik/watch/ignored_paths.h"

#include <gtest/gtest.h>

namespace {

TEST(ShouldIgnorePathTest, DropsRepositoryInternalsCachesAndEditorScratchFiles) {
  struct Case {
    const char* path;  // relative to the watched root
    bool ignored;
  };
  const Case cases[] = {
      {".git/config", true},  // every index run writes it
      {"vendor/lib/.git/HEAD", true},
      {"node_modules/pkg/index.js", true},
      {"src/__pycache__/m.cpython-311.pyc", true},
      {".venv/lib/site.py", true},
      {"src/main.py.swp", true},
      {"src/.main.py.swo", true},
      {"notes.txt~", true},
      {"src/.#main.py", true},
      {"4913", true},
      {"src/main.py", false},
      {".gitignore", false},
      {".github/workflows/ci.yml", false},
      {"my.git/x.py", false},
      {"src/49130", false},
      {"venv", false},  // a file of that name, not the directory
      {"swp.py", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dravik::watch::should_ignore_path(c.path), c.ignored) << c.path;
  }
}

}  // namespace
