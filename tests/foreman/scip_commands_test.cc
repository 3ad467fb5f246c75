/*
 * Covers the command-building side of SCIP indexing: parsing and gating tool versions, choosing
 * scip-swift's build tool, and the environment given to scip-java. VersionGateTest puts scripts in
 * a scratch directory at the head of a PATH otherwise limited to /usr/bin and /bin, so each script
 * decides what the version check sees.
 */
#include <gtest/gtest.h>

#include "dravik/config/config.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/scip/commands.h"
#include "expect_error.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

using testkit::ScopedEnv;
using testkit::ScratchDir;

// The first x.y.z triple in the text wins, with or without a leading v; text without a full
// three-part version gives nullopt, as "1.2" shows.
TEST(ScipVersion, ParsesTheFirstVersion) {
  const std::vector<std::pair<std::string, std::optional<Version>>> cases = {
      {"scip version v0.9.0", Version{0, 9, 0}},
      {"0.3.0 (swift 6.2.4)", Version{0, 3, 0}},
      {"\nv1.22.333", Version{1, 22, 333}},
      {"dev build", std::nullopt},
      {"1.2", std::nullopt},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(parse_scip_version(text), version) << text;
}

class VersionGateTest : public ::testing::Test {
 protected:
  VersionGateTest() : path_("PATH", (dir_.path().string() + ":/usr/bin:/bin").c_str()) {}
  void program(const std::string& name, const std::string& script) {
    testkit::write_program(dir_.path(), name, script);
  }
  ScratchDir dir_;
  ScopedEnv path_;
};

TEST_F(VersionGateTest, RefusesMissingAndOldPrograms) {
  // No script exists yet, so no scip is on PATH.
  EXPECT_EQ(testkit::error_message<IndexingError>([&] { check_scip_version(); }),
            "scip not found on PATH — run setup.sh");
  // Only a readable version below 0.9.0 is refused. 0.10.0 passes, so parts compare as numbers.
  // Unreadable output passes, and so does a program that prints to stderr and exits 1.
  const std::vector<std::pair<std::string, bool>> scip_cases = {
      {"echo v0.9.0", true}, {"echo 0.10.0", true},    {"echo 1.0.0", true},
      {"echo 0.8.9", false}, {"echo dev-build", true}, {"echo v0.9.1 >&2; exit 1", true},
  };
  for (const auto& [script, passes] : scip_cases) {
    program("scip", script + "\n");
    if (passes) {
      EXPECT_NO_THROW(check_scip_version()) << script;
    } else {
      testkit::expect_error<IndexingError>(
          [&] { check_scip_version(); },
          [&](const IndexingError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("scip v0.8.9 is too old (need >= v0.9.0): ", 0),
                      0u);
          });
    }
  }
  // The first version in the output is the one compared: 0.2.9 is refused, and 0.3.0 followed by a
  // toolchain note is accepted.
  program("scip-swift", "echo 0.2.9; echo 'swift 6.2.4'\n");
  EXPECT_THROW(check_scip_swift_version(), IndexingError);
  program("scip-swift", "echo '0.3.0 (swift 6.2.4)'\n");
  EXPECT_NO_THROW(check_scip_swift_version());
}

TEST(SwiftIndexerCmd, XcodeProjectAtTheRootSelectsXcodebuild) {
  ScratchDir dir;
  const Command base = {"scip-swift"};
  const fs::path cache = "/c";
  fs::create_directories(dir / "pkg");
  // With no Xcode project or workspace at the root, only the cache directory is added and the
  // scheme is dropped.
  EXPECT_EQ(swift_indexer_cmd(base, dir / "pkg", "Scheme", cache),
            (Command{"scip-swift", "--cache-dir", "/c"}));
  // A workspace below the root does not count.
  fs::create_directories(dir / "pkg/sub/App.xcworkspace");
  EXPECT_FALSE(prefers_xcodebuild(dir / "pkg"));
  fs::create_directories(dir / "pkg/App.xcworkspace");
  EXPECT_EQ(swift_indexer_cmd(base, dir / "pkg", std::nullopt, cache),
            (Command{"scip-swift", "--build-tool", "xcodebuild", "--cache-dir", "/c"}));
  // An empty scheme adds no --scheme, the same as no scheme.
  EXPECT_EQ(swift_indexer_cmd(base, dir / "pkg", "", cache),
            (Command{"scip-swift", "--build-tool", "xcodebuild", "--cache-dir", "/c"}));
  // A file named .xcodeproj at the root also selects xcodebuild, and then the scheme is passed.
  testkit::write_file(dir / "proj/.xcodeproj", "");
  EXPECT_EQ(
      swift_indexer_cmd(base, dir / "proj", "X", cache),
      (Command{"scip-swift", "--build-tool", "xcodebuild", "--scheme", "X", "--cache-dir", "/c"}));
  // None of the calls above changed the base command.
  EXPECT_EQ(base, Command{"scip-swift"});
}

TEST(JavaIndexerEnv, GradleOptsAndTrustedShim) {
  ScratchDir dir;
  ScopedEnv home("DRAVIK_HOME", dir.path().string());
  ScopedEnv path("PATH", "/usr/bin");
  {
    ScopedEnv gradle("GRADLE_OPTS", nullptr);
    // With GRADLE_OPTS unset, the result only turns off parallel builds; with a value, leading
    // spaces are dropped and the flag follows the rest.
    EXPECT_EQ(java_indexer_env(),
              (std::map<std::string, std::string>{{"GRADLE_OPTS", "-Dorg.gradle.parallel=false"}}));
  }
  ScopedEnv gradle("GRADLE_OPTS", "  -Xmx1g ");
  EXPECT_EQ(java_indexer_env().at("GRADLE_OPTS"), "-Xmx1g  -Dorg.gradle.parallel=false");

  // An executable bash shim in the shim directory goes first on PATH; once others may write it,
  // PATH is left out of the environment.
  const fs::path shim = config::shim_dir() / "bash";
  testkit::write_file(shim, "#!/bin/sh\n");
  fs::permissions(shim, fs::perms::owner_all);
  EXPECT_EQ(java_indexer_env().at("PATH"), config::shim_dir().string() + ":/usr/bin");
  fs::permissions(shim, fs::perms::owner_all | fs::perms::others_write);
  EXPECT_EQ(java_indexer_env().count("PATH"), 0u) << "a shim others can rewrite is not used";
}

TEST(JavaIndexerEnv, TheMavenPinnedBesideScipJavaLeadsPath) {
  ScratchDir dir;
  ScopedEnv home("DRAVIK_HOME", (dir.path() / "data").string());
  const fs::path prefix = dir.path() / "prefix";
  ScopedEnv path("PATH", (prefix / "bin").string() + ":/usr/bin");
  for (const fs::path& program : {prefix / "bin/scip-java", prefix / "lib/maven/bin/mvn"}) {
    testkit::write_file(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
  }
  // The mvn found under lib/maven/bin beside scip-java's bin directory goes before it on PATH.
  EXPECT_EQ(pinned_maven_bin(), prefix / "lib/maven/bin");
  EXPECT_EQ(java_indexer_env().at("PATH"),
            (prefix / "lib/maven/bin").string() + ":" + (prefix / "bin").string() + ":/usr/bin");
  // Without it the builds take mvn from PATH as it is.
  fs::remove_all(prefix / "lib");
  EXPECT_EQ(pinned_maven_bin(), std::nullopt);
  EXPECT_EQ(java_indexer_env().count("PATH"), 0u);
}

// Both the unbound-variable message and LAUNCHER_ARGS[@] must appear; either one alone is not the
// shim failure.
TEST(BashShimFailure, NeedsBothTokens) {
  EXPECT_TRUE(bash_shim_failure("x: unbound variable\n... LAUNCHER_ARGS[@] ..."));
  EXPECT_FALSE(bash_shim_failure("unbound variable"));
  EXPECT_FALSE(bash_shim_failure("LAUNCHER_ARGS[@]"));
}

}  // namespace
}  // namespace dravik::foreman
