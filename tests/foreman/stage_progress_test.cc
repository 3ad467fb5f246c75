#include "dravik/foreman/stage_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "dravik/base/text.h"

namespace dravik::foreman {
namespace {

TEST(StageProgress, TellsTheCountsWhereTheStageKnowsThem) {
  ProgressCount unknown;
  ProgressCount counting;
  counting.total = 10179;
  counting.done = 3200;
  ProgressCount overrun;  // the loop counts the item it starts
  overrun.total = 2;
  overrun.done = 3;
  struct Case {
    const ProgressCount* count;
    std::string line;
  } cases[] = {
      {nullptr, "now: building the text index (31 s)"},
      {&unknown, "now: building the text index (31 s)"},
      {&counting, "now: building the text index (3200 of 10179 files, 31 s)"},
      {&overrun, "now: building the text index (2 of 2 files, 31 s)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stage_progress_line("building the text index", c.count, "files", 31), c.line);
  }
}

TEST(StageProgress, SaysNothingForAQuickStageAndWholeLinesForALongOne) {
  std::ostringstream quick;
  {
    const StageProgress telling(quick, "reading the tracked files", nullptr, "files",
                                std::chrono::hours(1));
  }
  EXPECT_EQ(quick.str(), "") << "a quick stage stays quiet, and ending it does not wait";

  std::ostringstream out;
  ProgressCount count;
  count.total = 4;
  count.done = 1;
  {
    const StageProgress telling(out, "reading the declarations", &count, "files",
                                std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::vector<std::string> lines = text::splitlines(out.str());
  ASSERT_GE(lines.size(), 1u) << out.str();
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("now: reading the declarations (1 of 4 files, ") &&
                line.ends_with(" s)"))
        << line;
  }
}

// A stage that starts late in its run is told when the run has been silent
// for `every`, not `every` after the stage's own start: the short stages
// before it add nothing to the silence.
TEST(StageProgress, TicksFallEveryIntervalFromTheRunsStart) {
  // Tells the test thread that a line was flushed.
  struct Flushed : std::stringbuf {
    std::atomic<bool> once{false};
    int sync() override {
      once = true;
      return 0;
    }
  } said;
  {
    std::ostream out(&said);
    const auto hour = std::chrono::hours(1);
    const StageProgress telling(out, "building the text index", nullptr, "files", hour,
                                StageProgress::Clock::now() - hour + std::chrono::milliseconds(20));
    // Well within the hour the stage itself would wait.
    for (int i = 0; i < 6000 && !said.once; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_EQ(said.str(), "now: building the text index (0 s)\n");
}

}  // namespace
}  // namespace dravik::foreman
