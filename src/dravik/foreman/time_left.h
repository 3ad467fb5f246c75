// The time an embedding has left, from what it reports after each slice
// (semantic::EmbedProgress, counted across the passes it made for
// successive snapshots):
//
//   the encoder's work left (in the cost units of the chunks, which follow
//   what encoding costs better than a count of chunks does: chunks differ in
//   length along the order) at the pace achieved: the mean of the pace over
//   the last WINDOW_SECONDS and the whole run's (the whole run's alone until
//   it is that old), time spent writing partial tables left out. The mean
//   follows a lasting change of pace halfway at once and fully as the run
//   goes on, and takes half of a passing one (another program's load on a
//   shared machine) for the rest of the run, where the window alone took
//   all of it;
// + the partial table due before the encoding ends, if one is;
// + the final table's write, at the pace the last partial table was written
//   (FINAL_SECONDS_PER_ROW until one was).
//
// Times are seconds on a steady clock; one estimator belongs to one thread.
#pragma once

#include <deque>
#include <optional>

#include "dravik/semantic/layer.h"

namespace dravik::foreman {

class TimeLeftEstimator {
 public:
  static constexpr double WINDOW_SECONDS = 240;
  // Seconds per row of the final table before any partial one was timed:
  // about 5 s for 130,000 rows of the test model's 384 dimensions on 2
  // cores, counting the rows the model cuts and stamping the vector cache.
  static constexpr double FINAL_SECONDS_PER_ROW = 4e-5;
  // The final table's seconds per row over a partial table's (which only
  // writes the rows): 4 on that run.
  static constexpr double FINAL_OVER_PARTIAL = 4.0;

  // Takes in the embedding's progress at `now`; samples come in time order.
  void observe(double now, const semantic::EmbedProgress& progress);
  // Seconds left as of the last sample; nullopt until some encoding was
  // timed.
  std::optional<double> seconds_left() const { return seconds_left_; }

 private:
  struct Point {
    double now = 0;
    double cost_done = 0;
    double seconds_writing = 0;
  };
  // Cost units per second of encoding from `from` to `to`; 0 when none.
  static double pace(const Point& from, const Point& to);

  std::optional<Point> first_;
  // Samples of the last WINDOW_SECONDS, and the one just before them.
  std::deque<Point> recent_;
  std::optional<double> seconds_left_;
};

}  // namespace dravik::foreman
