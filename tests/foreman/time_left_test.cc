#include "dravik/foreman/time_left.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dravik/foreman/embed_progress.h"

namespace dravik::foreman {
namespace {

// One report of a pass (chunks and cost done of the pass's totals) at a
// time; `next_pass` first ends the pass before it (a newer snapshot).
struct Step {
  double now;
  std::int64_t chunks_done, chunks_total;
  double cost_done, cost_total;
  bool next_pass = false;
  double seconds_writing = 0;
  std::int64_t table_rows = 0;
  std::optional<double> seconds_per_row = std::nullopt;
  std::optional<double> next_partial_in = std::nullopt;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::optional<double> seconds_left;  // after the last step
  // The embedding's chunks done and in all after the last step.
  std::pair<std::int64_t, std::int64_t> chunks;
};

TEST(TimeLeftTest, EstimatesFromTheWorkLeftAtThePaceAchievedLately) {
  constexpr double W = TimeLeftEstimator::WINDOW_SECONDS;
  const Case cases[] = {
      {"nothing timed yet", {{0, 0, 100, 0, 1000}}, std::nullopt, {0, 100}},
      {"steady", {{0, 0, 100, 0, 1000}, {30, 30, 100, 300, 1000}}, 70.0, {30, 100}},
      // 10 units/s for a window's time, then 5: the window's pace (5) and
      // the whole run's (7.5) count half each.
      {"the pace falls",
       {{0, 0, 100, 0, 20 * W}, {W, 40, 100, 10 * W, 20 * W}, {2 * W, 55, 100, 15 * W, 20 * W}},
       5 * W / 6.25,
       {55, 100}},
      // Younger than the window: the whole run's pace.
      {"the pace falls early",
       {{0, 0, 100, 0, 5000}, {50, 10, 100, 500, 5000}, {100, 15, 100, 750, 5000}},
       4250 / 7.5,
       {15, 100}},
      // The first half of the chunks cost 1 each, the rest 3: the cost left,
      // not the chunks left, tells the time.
      {"chunks grow along the order",
       {{0, 0, 1000, 0, 2000}, {50, 500, 1000, 500, 2000}},
       150.0,
       {500, 1000}},
      {"the final table at the default pace",
       {{0, 0, 100, 0, 1000}, {30, 30, 100, 300, 1000, false, 0, 100'000}},
       70.0 + 100'000 * TimeLeftEstimator::FINAL_SECONDS_PER_ROW,
       {30, 100}},
      {"the final table at the pace of the last partial one",
       {{0, 0, 100, 0, 1000}, {30, 30, 100, 300, 1000, false, 0, 100'000, 2e-4}},
       70.0 + 20.0 * TimeLeftEstimator::FINAL_OVER_PARTIAL,
       {30, 100}},
      // 20 of the 100 s went to a partial table: 1000 units in 80 s. The
      // next one is due in 8 s, with 1100 of the 2000 units done.
      {"partial tables: out of the pace, the next one counted",
       {{0, 0, 100, 0, 2000}, {100, 50, 100, 1000, 2000, false, 20, 10'000, 1e-3, 8}},
       1000 / 12.5 + 1100 / 2000.0 * 10.0 + 10.0 * TimeLeftEstimator::FINAL_OVER_PARTIAL,
       {50, 100}},
      {"a partial table due after the end is not counted",
       {{0, 0, 100, 0, 2000}, {100, 50, 100, 1000, 2000, false, 20, 0, 1e-3, 500}},
       1000 / 12.5,
       {50, 100}},
      // A newer snapshot after 100 of 400 chunks: its pass has the 300 left
      // (and a changed file's 20), and starts after 10 s of preparing; the
      // count and the pace (the preparation in it) go on.
      {"a handover keeps the count and the pace",
       {{0, 0, 400, 0, 400},
        {50, 100, 400, 100, 400, false, 5, 0, 1e-3},
        {60, 0, 320, 0, 320, true},
        {80, 60, 320, 60, 320, false, 0, 420}},
       (420 - 160) / (160 / 75.0) + 420 * 1e-3 * TimeLeftEstimator::FINAL_OVER_PARTIAL,
       {160, 420}},
  };
  for (const Case& c : cases) {
    EmbedTally tally;
    semantic::EmbedProgress overall;
    for (const Step& step : c.steps) {
      if (step.next_pass) tally.next_pass();
      semantic::EmbedProgress in_pass{0, 1, step.chunks_done, step.chunks_total};
      in_pass.cost_done = step.cost_done;
      in_pass.cost_total = step.cost_total;
      in_pass.table_rows = step.table_rows;
      in_pass.seconds_writing = step.seconds_writing;
      in_pass.seconds_per_row_written = step.seconds_per_row;
      in_pass.next_partial_in = step.next_partial_in;
      overall = tally.overall(in_pass);
      tally.time_left.observe(step.now, overall);
    }
    if (c.seconds_left) {
      ASSERT_TRUE(tally.time_left.seconds_left()) << c.what;
      EXPECT_NEAR(*tally.time_left.seconds_left(), *c.seconds_left, 1e-9) << c.what;
    } else {
      EXPECT_EQ(tally.time_left.seconds_left(), std::nullopt) << c.what;
    }
    EXPECT_EQ(std::make_pair(overall.chunks_done, overall.chunks_total), c.chunks) << c.what;
  }
}

}  // namespace
}  // namespace dravik::foreman
