/*
 * Prints stage timings on standard error when DRAVIK_TIMING is set, measuring laps back to back
 * from construction.
 */
#include "dravik/foreman/stage_timer.h"

#include <cstdio>
#include <cstdlib>

namespace dravik::foreman {

namespace {

double seconds(StageTimer::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

StageTimer::StageTimer()
    : enabled_(std::getenv("DRAVIK_TIMING") != nullptr), start_(Clock::now()), last_(start_) {}

void StageTimer::lap(const std::string& stage) {
  const Clock::time_point now = Clock::now();
  if (enabled_)
    std::fprintf(stderr, "debug: stage %s %.3f s\n", stage.c_str(), seconds(now - last_));
  // last_ moves on even when printing is off, so each lap covers only its own stage.
  last_ = now;
}

void StageTimer::beside(const std::string& stage, Clock::time_point start,
                        Clock::time_point end) const {
  if (!enabled_) return;
  std::fprintf(stderr, "debug: beside %s %.3f s from %.3f s\n", stage.c_str(), seconds(end - start),
               seconds(start - start_));
}

}  // namespace dravik::foreman
