#include "dravik/foreman/still_running.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "dravik/base/text.h"

namespace dravik::foreman {
namespace {

TEST(StillRunning, SaysTheStageStartedThenThatItGoesOnInWholeLines) {
  std::ostringstream out;
  {
    const StillRunning running(out, "scip", "scip-python", std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::vector<std::string> lines = text::splitlines(out.str());
  ASSERT_GE(lines.size(), 2u) << out.str();
  EXPECT_EQ(lines[0], "scip: running scip-python …");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("scip: still running scip-python (") &&
                lines[i].ends_with(" s)"))
        << lines[i];
  }

  // A stage that ends before the first tick says only that it ran, and
  // ending it does not wait for the tick.
  std::ostringstream quick;
  { const StillRunning running(quick, "scip", "scip-typescript", std::chrono::hours(1)); }
  EXPECT_EQ(quick.str(), "scip: running scip-typescript …\n");
}

}  // namespace
}  // namespace dravik::foreman
