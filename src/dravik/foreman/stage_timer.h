// Stage timings of an indexing run, printed on standard error when
// DRAVIK_TIMING is set (benchmarks and tests read them); silent otherwise.
//
//   debug: stage <name> <seconds> s
//       one line per lap: the time since the previous lap (or the timer's
//       start). Laps follow each other, so their sum is the time from the
//       timer's start to its last lap.
//   debug: beside <name> <seconds> s from <offset> s
//       a stage that ran on another thread beside the laps, with its start
//       as an offset from the timer's start. It is not part of any lap.
//
// Used from one thread; beside() takes times measured elsewhere.
#pragma once

#include <chrono>
#include <string>

namespace dravik::foreman {

class StageTimer {
 public:
  using Clock = std::chrono::steady_clock;

  StageTimer();
  // Prints the time since the previous lap (or the start) under `stage`.
  void lap(const std::string& stage);
  // Prints the stage that ran from `start` to `end` beside the laps.
  void beside(const std::string& stage, Clock::time_point start, Clock::time_point end) const;
  // When the timer started: the run's start.
  Clock::time_point started() const { return start_; }

 private:
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace dravik::foreman
