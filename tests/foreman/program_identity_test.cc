#include "dravik/foreman/program_identity.h"

#include <gtest/gtest.h>

#include <thread>

#include "dravik/base/process.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/scip/commands.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program's output is asked once while the program, the stamped folders
// and what picks the program stay as they were; a change to any of them
// asks again.
TEST(KeptProgramOutput, AsksAgainOnlyWhenTheProgramOrWhatItReadsChanged) {
  testkit::ScratchDir dir;
  const testkit::ScopedEnv home("DRAVIK_HOME", (dir / "data").string());
  const testkit::ScopedEnv path("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
  testkit::write_program(dir / "bin", "probe", "echo \"v1 $*\"\n");
  fs::create_directories(dir / "site");
  int runs = 0;
  auto ask = [&](const std::vector<std::string>& argv) {
    return kept_program_output(argv, {dir / "site"}, [&]() -> std::optional<std::string> {
      ++runs;
      return process::decode_output(process::run(argv).stdout_data);
    });
  };
  EXPECT_EQ(ask({"probe", "--version"}), "v1 --version\n");
  EXPECT_EQ(ask({"probe", "--version"}), "v1 --version\n");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ask({"probe", "other"}), "v1 other\n");  // other arguments: their own output
  EXPECT_EQ(runs, 2);

  std::this_thread::sleep_for(10ms);
  testkit::write_file(dir / "site/new-package", "");  // a package installed
  EXPECT_EQ(ask({"probe", "--version"}), "v1 --version\n");
  EXPECT_EQ(runs, 3);

  testkit::write_program(dir / "bin", "probe", "echo \"v2 $*\"\n");  // the program replaced
  EXPECT_EQ(ask({"probe", "--version"}), "v2 --version\n");
  EXPECT_EQ(ask({"probe", "--version"}), "v2 --version\n");
  EXPECT_EQ(runs, 4);
  {
    const testkit::ScopedEnv venv("VIRTUAL_ENV", (dir / "venv").string());
    ask({"probe", "--version"});
    EXPECT_EQ(runs, 5);
  }

  // A program not on PATH is never kept: the caller's run says so.
  EXPECT_THROW(version_output("no-such-program-here"), IndexingError);
  int missing = 0;
  for (int i = 0; i < 2; ++i) {
    kept_program_output({"no-such-program-here"}, {}, [&] {
      ++missing;
      return std::optional<std::string>("x");
    });
  }
  EXPECT_EQ(missing, 2);
}

}  // namespace
}  // namespace dravik::foreman
