#include "dravik/foreman/run_log.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "scratch.h"

namespace dravik::foreman {
namespace {

TEST(RunLogTest, TheLogGetsWhatStandardErrorShowsWithLinesRewrittenInPlaceAsTheyLastStood) {
  testkit::ScratchDir dir;
  const config::Root root = dir.path();
  testkit::write_file(config::index_log("shop", root), "an earlier run's log\n");
  std::ostringstream terminal;
  std::streambuf* real = std::cerr.rdbuf(terminal.rdbuf());
  {
    const RunLogTee tee("shop", root);
    std::cerr << "warning: one\n"
              << "\rsemantic embedding: 1/2\x1b[K\rsemantic embedding: 2/2\x1b[K\n"
              << "unended";
  }
  std::cerr << "after the run\n";
  std::cerr.rdbuf(real);
  EXPECT_EQ(terminal.str(),
            "warning: one\n\rsemantic embedding: 1/2\x1b[K\rsemantic embedding: 2/2\x1b[K\n"
            "unendedafter the run\n");
  const std::string log = testkit::read_file(config::index_log("shop", root));
  EXPECT_TRUE(log.starts_with("index run of shop (pid ")) << log;
  EXPECT_TRUE(log.ends_with("\nwarning: one\nsemantic embedding: 2/2\nunended\n")) << log;
}

}  // namespace
}  // namespace dravik::foreman
