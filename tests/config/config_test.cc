/*
 * Tests config helpers: slugs from directory names, resolution of the data root from the
 * environment, the path of each store under that root, owner-only scratch directories and their
 * removal, and the dashboard port read from the environment.
 */
#include "dravik/config/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "dravik/base/error.h"
#include "expect_error.h"
#include "scoped_env.h"

namespace dravik::config {
namespace {

using dravik::testkit::ScopedEnv;

// Output is lower-cased; leading dots and dashes are trimmed; each other character outside
// letters, digits, "." and "_" becomes one "-" ("Café" gives "caf-"). Slugging a slug returns it
// unchanged.
TEST(RepoSlug, NormalisesDirectoryNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"parser_v2", "parser_v2"},
      {"My App", "my-app"},
      {".dotfiles", "dotfiles"},
      {"--x", "x"},
      {"a/b", "a-b"},
      {"Café", "caf-"},
      {"repo.git", "repo.git"},
      {"x?*[]", "x----"},
  };
  for (const auto& [name, slug] : cases) {
    EXPECT_EQ(repo_slug(name), slug) << name;
    EXPECT_EQ(repo_slug(slug), slug) << "idempotent for " << slug;
  }
}

// Names that trim to nothing throw ValueError rather than giving an empty slug.
TEST(RepoSlug, RefusesNamesThatLeaveNothing) {
  for (const char* name : {"", ".", "..", "-", ".-."}) {
    EXPECT_THROW(repo_slug(name), ValueError) << name;
  }
}

// The order is DRAVIK_HOME, then XDG_DATA_HOME/dravik, then HOME/.local/share/dravik. An explicit
// root argument overrides all three, and every store path derives from the chosen root.
TEST(DataDir, PrefersRootThenDravikHomeThenXdg) {
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv dravik("DRAVIK_HOME", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(data_dir(), "/home/u/.local/share/dravik");
  }
  {
    ScopedEnv dravik("DRAVIK_HOME", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(data_dir(), "/xdg/dravik");
  }
  ScopedEnv dravik("DRAVIK_HOME", "/d");
  EXPECT_EQ(data_dir(), "/d");
  EXPECT_EQ(data_dir(fs::path("/r")), "/r");
  EXPECT_EQ(index_dir("s", fs::path("/r")), "/r/scip/local/s/main");
  EXPECT_EQ(snapshot_store_dir(fs::path("/r")), "/r/scip");
  EXPECT_EQ(registry_db(fs::path("/r")), "/r/registry.db");
  EXPECT_EQ(zoekt_dir(), "/d/.zoekt");
  EXPECT_EQ(lancedb_dir(), lancedb_dir(fs::path("/d")));
  EXPECT_NE(index_lockfile("s"), index_launchfile("s"));
  EXPECT_EQ(index_log("s", fs::path("/r")).parent_path(),
            index_lockfile("s", fs::path("/r")).parent_path());
}

// pin_data_root resolves a relative DRAVIK_HOME against the current directory. A relative
// XDG_DATA_HOME is also made absolute and normalised, so "./share/../xdg" becomes
// <cwd>/xdg/dravik.
TEST(DataDir, PinningMakesARelativeRootAbsolute) {
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv xdg("XDG_DATA_HOME", "./share/../xdg");
  {
    ScopedEnv dravik("DRAVIK_HOME", "data");
    pin_data_root();
    EXPECT_EQ(data_dir(), fs::current_path() / "data");
    pin_data_root();
    EXPECT_EQ(data_dir(), fs::current_path() / "data") << "pinning twice changes nothing";
  }
  ScopedEnv dravik("DRAVIK_HOME", nullptr);
  EXPECT_EQ(data_dir(), fs::current_path() / "xdg/dravik");
}

TEST(DataDir, NamesEveryStoreUnderTheRoot) {
  const fs::path r = "/r";
  EXPECT_EQ(registry_db(r), "/r/registry.db");
  EXPECT_EQ(zoekt_dir(r), "/r/.zoekt");
  EXPECT_EQ(jobs_dir(r), "/r/jobs");
  EXPECT_EQ(index_log("s", r), "/r/jobs/s.log");
  EXPECT_EQ(lancedb_table("s", r), "/r/lancedb/s.lance");
  EXPECT_EQ(snapshot_dir(r, "p", "s", "b"), "/r/scip/p/s/b");

  // make_scratch_dir creates a directory in the system temp dir, named with a "dravik-<tag>-"
  // prefix and given owner-only permissions.
  const fs::path scratch = make_scratch_dir("test");
  EXPECT_EQ(scratch.parent_path(), fs::temp_directory_path());
  EXPECT_EQ(scratch.filename().string().rfind("dravik-test-", 0), 0u);
  EXPECT_EQ(fs::status(scratch).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove(scratch);
}

// Removal deletes links themselves, never their targets: outside/kept.txt survives a directory
// link, a file link and a dangling link. A second removal is no error in either the throwing form
// or the error_code form.
TEST(ScratchDir, RemovalTakesEverythingInsideAndFollowsNoLink) {
  const fs::path outside = make_scratch_dir("test");
  std::ofstream(outside / "kept.txt") << "kept";
  const fs::path scratch = make_scratch_dir("test");
  for (int d = 0; d < 3; ++d) {
    fs::create_directories(scratch / std::to_string(d) / "nested");
    for (int f = 0; f < 100; ++f) {
      std::ofstream(scratch / std::to_string(d) / "nested" / std::to_string(f)) << f;
    }
  }
  fs::create_directory_symlink(outside, scratch / "0" / "to-dir");
  fs::create_symlink(outside / "kept.txt", scratch / "to-file");
  fs::create_symlink(scratch / "missing", scratch / "dangling");

  remove_scratch_dir(scratch);
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch)));
  EXPECT_TRUE(fs::exists(outside / "kept.txt"));
  // A directory that is already gone is no error.
  remove_scratch_dir(scratch);
  std::error_code ec;
  remove_scratch_dir(scratch, ec);
  EXPECT_FALSE(ec);
  fs::remove_all(outside);
}

// The default is 6080, and surrounding whitespace is tolerated. A non-integer value throws
// ValueError whose message names the variable.
TEST(DashboardPort, DefaultsAndRefusesNonIntegers) {
  {
    ScopedEnv port("DRAVIK_DASHBOARD_PORT", nullptr);
    EXPECT_EQ(dashboard_port(), 6080);
  }
  {
    ScopedEnv port("DRAVIK_DASHBOARD_PORT", " 7001 ");
    EXPECT_EQ(dashboard_port(), 7001);
  }
  ScopedEnv port("DRAVIK_DASHBOARD_PORT", "abc");
  testkit::expect_error<ValueError>([&] { dashboard_port(); },
                                    [&](const ValueError& e) {
                                      EXPECT_NE(std::string(e.what()).find("DRAVIK_DASHBOARD_PORT"),
                                                std::string::npos);
                                    });
}

}  // namespace
}  // namespace dravik::config
