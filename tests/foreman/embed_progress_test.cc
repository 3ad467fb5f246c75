#include "dravik/foreman/embed_progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dravik::foreman {
namespace {

// `chunks` of `contents` embedded into a table of `contents` + 40 rows, of
// which 30 are carried and 10 repeat an embedded content.
semantic::EmbedProgress embedded(std::int64_t files, std::int64_t chunks,
                                 std::int64_t contents = 300) {
  semantic::EmbedProgress progress{files,   12, chunks, contents, static_cast<double>(chunks),
                                   contents};
  progress.table_rows = contents + 40;
  progress.rows_ready = 30 + chunks + (chunks == contents ? 10 : 0);
  return progress;
}

TEST(EmbedProgressLineTest, ShowsTheTableRowsRateAndTimeLeftAfterAFewSeconds) {
  std::ostringstream out;
  double now = 100.0;
  {
    EmbedProgressLine line(out, true, [&] { return now; });
    line.update(embedded(0, 0));
    now = 102.0;
    line.update(embedded(2, 64));
    EXPECT_EQ(out.str(), "") << "not yet a few seconds";
    now = 104.0;
    const EmbedPace pace = line.update(embedded(5, 128));
    EXPECT_DOUBLE_EQ(pace.chunks_per_second, 32.0);
    EXPECT_DOUBLE_EQ(*pace.seconds_left,
                     172.0 / 32.0 + 340 * TimeLeftEstimator::FINAL_SECONDS_PER_ROW);
    now = 106.0;
    line.update(embedded(12, 300));
  }
  // The count is the table's, as status and a partial table tell it; the
  // rate is of contents embedded.
  EXPECT_EQ(out.str(),
            "\rsemantic embedding: 158/340 chunks, 5/12 files, 32.0 chunks/s, about 6 s left\x1b[K"
            "\rsemantic embedding: 340/340 chunks, 12/12 files, 50.0 chunks/s, about 1 s "
            "left\x1b[K\n");
}

// Elsewhere than at a terminal a full line is written at the last update
// before the next (as far apart as the last two) would leave thirty seconds
// without one: a stage that ends sooner says nothing, like every other long
// stage. Each case gives the update times and the times of the lines.
TEST(EmbedProgressLineTest, InALogNoThirtySecondsPassWithoutALine) {
  auto every = [](int step, int until) {
    std::vector<int> at;
    for (int t = 0; t <= until; t += step) at.push_back(t);
    return at;
  };
  const std::vector<std::pair<std::vector<int>, std::vector<int>>> cases = {
      {every(4, 96), {28, 56, 84}},
      {every(4, 24), {}},
      {{0, 4, 29, 31, 50, 62}, {29, 50}},
  };
  for (const auto& [updates, lines_at] : cases) {
    std::ostringstream out;
    double now = 0.0;
    {
      EmbedProgressLine line(out, false, [&] { return now; });
      for (int at : updates) {
        now = at;
        line.update(embedded(0, 10 * at, 1000));
      }
    }
    std::string expected;
    for (int at : lines_at) {
      expected += "semantic embedding: " + std::to_string(30 + 10 * at) + "/1040 chunks";
    }
    std::string shown;
    std::istringstream lines(out.str());
    for (std::string text; std::getline(lines, text);) shown += text.substr(0, text.find(','));
    EXPECT_EQ(shown, expected) << out.str();
  }
}

TEST(EmbedProgressLineTest, AQuickRunShowsNothing) {
  std::ostringstream out;
  double now = 0.0;
  {
    EmbedProgressLine line(out, true, [&] { return now; });
    line.update({0, 3, 0, 10});
    now = 1.0;
    line.update({3, 3, 10, 10});
  }
  EXPECT_EQ(out.str(), "");
}

// An embedding that follows a newer snapshot counts on from what it kept
// (the new pass finds those chunks in the vector cache and leaves them out
// of its own total), and its pace includes the time the handover cost.
TEST(EmbedProgressLineTest, ANewPassCountsOnAndKeepsThePaceAchieved) {
  std::ostringstream out;
  double now = 0.0;
  EmbedTally tally;
  {
    EmbedProgressLine line(
        out, false, [&] { return now; }, &tally);
    line.update(tally.overall({0, 10, 0, 400, 0, 400}));
    now = 10.0;
    const EmbedPace pace = line.update(tally.overall({4, 10, 100, 400, 100, 400}));
    EXPECT_DOUBLE_EQ(pace.chunks_per_second, 10.0);
  }
  tally.next_pass();
  now = 20.0;  // ten seconds of preparing for the newer snapshot
  EmbedProgressLine line(
      out, false, [&] { return now; }, &tally);
  // The first update of the new pass: 300 chunks left, none of them done.
  const semantic::EmbedProgress start = tally.overall({0, 11, 0, 300, 0, 300});
  EXPECT_EQ(start.chunks_done, 100);
  EXPECT_EQ(start.chunks_total, 400);
  line.update(start);
  now = 30.0;
  const semantic::EmbedProgress later = tally.overall({2, 11, 50, 300, 50, 300});
  EXPECT_EQ(later.chunks_done, 150);
  const EmbedPace pace = line.update(later);
  EXPECT_DOUBLE_EQ(pace.chunks_per_second, 5.0) << "150 chunks in 30 s, the handover included";
  EXPECT_DOUBLE_EQ(*pace.seconds_left, 50.0);
  EXPECT_EQ(tally.total(), 150);
}

}  // namespace
}  // namespace dravik::foreman
