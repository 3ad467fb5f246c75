// Stage timings of an indexing run, printed on standard error as
// "debug: stage <name> <seconds> s" when DRAVIK_TIMING is set (benchmarks
// read them); silent otherwise.
#pragma once

#include <chrono>
#include <string>

namespace dravik::foreman {

class StageTimer {
 public:
  StageTimer();
  // Prints the time since the previous lap (or construction) under `stage`.
  void lap(const std::string& stage);

 private:
  bool enabled_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace dravik::foreman
