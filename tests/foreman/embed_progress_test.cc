#include "dravik/foreman/embed_progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dravik::foreman {
namespace {

TEST(EmbedProgressLineTest, ShowsTheStageRateAndTimeLeftAfterAFewSeconds) {
  for (bool terminal : {true, false}) {
    std::ostringstream out;
    double now = 100.0;
    {
      EmbedProgressLine line(out, terminal, [&] { return now; });
      line.update({0, 12, 0, 300});
      now = 102.0;
      line.update({2, 12, 64, 300});
      EXPECT_EQ(out.str(), "") << "not yet a few seconds";
      now = 104.0;
      const EmbedPace pace = line.update({5, 12, 128, 300});
      EXPECT_DOUBLE_EQ(pace.chunks_per_second, 32.0);
      EXPECT_DOUBLE_EQ(*pace.seconds_left, 172.0 / 32.0);
      now = 106.0;
      line.update({12, 12, 300, 300});
    }
    // Elsewhere than at a terminal a full line is written now and then.
    EXPECT_EQ(out.str(), terminal ? "\rsemantic embedding: 128/300 chunks, 5/12 files, 32.0 "
                                    "chunks/s, about 6 s left\x1b[K"
                                    "\rsemantic embedding: 300/300 chunks, 12/12 files, 50.0 "
                                    "chunks/s, about 0 s left\x1b[K\n"
                                  : "semantic embedding: 128/300 chunks, 5/12 files, 32.0 "
                                    "chunks/s, about 6 s left\n");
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

}  // namespace
}  // namespace dravik::foreman
