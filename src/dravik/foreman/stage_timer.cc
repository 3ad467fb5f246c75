#include "dravik/foreman/stage_timer.h"

#include <cstdio>
#include <cstdlib>

namespace dravik::foreman {

StageTimer::StageTimer()
    : enabled_(std::getenv("DRAVIK_TIMING") != nullptr), last_(std::chrono::steady_clock::now()) {}

void StageTimer::lap(const std::string& stage) {
  auto now = std::chrono::steady_clock::now();
  if (enabled_) {
    std::fprintf(stderr, "debug: stage %s %.3f s\n", stage.c_str(),
                 std::chrono::duration<double>(now - last_).count());
  }
  last_ = now;
}

}  // namespace dravik::foreman
