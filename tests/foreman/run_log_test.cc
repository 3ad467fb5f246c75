/*
 * Checks RunLogTee, which while alive copies what is written to std::cerr and std::cout into the
 * repository's index log, while the terminal still receives the text unchanged. Each test first
 * swaps the standard streams' buffers for string streams. It then creates the tee in an inner
 * scope. After the tee is destroyed, it reads the current log and the older logs kept under the
 * scratch root.
 */
#include "dravik/foreman/run_log.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "dravik/jobs/run_logs.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

TEST(RunLogTest, TheLogGetsBothStreamsWithLinesRewrittenInPlaceAsTheyLastStood) {
  testkit::ScratchDir dir;
  const config::Root root = dir.path();
  // A log already exists here, so creating the tee must move it to age 1 rather than overwrite it,
  // as the last expectation checks.
  testkit::write_file(config::index_log("shop", root), "an earlier run's log\n");
  std::ostringstream terminal, output;
  // The buffers are swapped before the tee exists, so the tee wraps the string buffers; they are
  // restored only after the write that follows the tee's scope.
  std::streambuf* real_err = std::cerr.rdbuf(terminal.rdbuf());
  std::streambuf* real_out = std::cout.rdbuf(output.rdbuf());
  {
    const RunLogTee tee("shop", root);
    std::cerr << "warning: one\n"
              << "\rsemantic embedding: 1/2\x1b[K\rsemantic embedding: 2/2\x1b[K\n";
    std::cout << "summary: 3 files\n";
    // Text with no newline when the tee is destroyed still reaches the log, ended there by a
    // newline.
    std::cerr << "unended";
  }
  // Written after the tee's scope, so it reaches the terminal but not the log.
  std::cerr << "after the run\n";
  std::cerr.rdbuf(real_err);
  std::cout.rdbuf(real_out);
  EXPECT_EQ(terminal.str(),
            "warning: one\n\rsemantic embedding: 1/2\x1b[K\rsemantic embedding: 2/2\x1b[K\n"
            "unendedafter the run\n");
  EXPECT_EQ(output.str(), "summary: 3 files\n");
  const std::string log = testkit::read_file(config::index_log("shop", root));
  EXPECT_TRUE(log.starts_with("index run of shop (pid ")) << log;
  EXPECT_TRUE(log.ends_with("\nwarning: one\nsemantic embedding: 2/2\nsummary: 3 files\nunended\n"))
      << log;
  EXPECT_EQ(testkit::read_file(jobs::run_log("shop", 1, root)), "an earlier run's log\n");
}

TEST(RunLogTest, EachRunKeepsALogOfItsOwnBesideTheFourBefore) {
  testkit::ScratchDir dir;
  const config::Root root = dir.path();
  std::ostringstream terminal;
  std::streambuf* real_err = std::cerr.rdbuf(terminal.rdbuf());
  // Each run moves the earlier logs one age older. Only ages 0 through 4 remain, so run 7 ends up
  // at age 0 and run 3 at age 4.
  for (int run = 1; run <= 7; ++run) {
    const RunLogTee tee("shop", root);
    std::cerr << "run " << run << "\n";
  }
  std::cerr.rdbuf(real_err);
  EXPECT_EQ(jobs::kept_run_logs("shop", root), (std::vector<int>{0, 1, 2, 3, 4}));
  // Age n holds run 7 - n; for example, age 2 ends with "run 5".
  for (int age = 0; age <= jobs::EARLIER_RUN_LOGS; ++age) {
    EXPECT_TRUE(testkit::read_file(jobs::run_log("shop", age, root))
                    .ends_with("\nrun " + std::to_string(7 - age) + "\n"))
        << age;
  }
  jobs::remove_run_logs("shop", root);
  EXPECT_TRUE(jobs::kept_run_logs("shop", root).empty());
}

}  // namespace
}  // namespace dravik::foreman
