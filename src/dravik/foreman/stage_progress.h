// A long stage of a run told while it goes on: once it has run for `every`,
// and again after each further `every`, one line
//   "now: <what> (<done> of <total> <unit>, <s> s)"
// or, without a count, "now: <what> (<s> s)". A stage that ends sooner says
// nothing, so a quick run stays quiet. Given the start of the run the
// stage belongs to, the lines fall every `every` from that start instead,
// so that short stages before a long one do not add to the silence: a run
// is never silent longer than `every` while its stages are told. The
// dashboard's banner shows the last such line of a run's log.
//
// The ticking runs on a thread of its own, started by the constructor and
// stopped and joined by the destructor; the stream must outlive the object
// and may be written by other threads meanwhile (std::cerr is), and so must
// the count, which the stage's own thread advances.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "dravik/base/progress_count.h"

namespace dravik::foreman {

inline constexpr std::chrono::seconds STAGE_PROGRESS_EVERY{30};

class StageProgress {
 public:
  using Clock = std::chrono::steady_clock;

  StageProgress(std::ostream& out, std::string what, const ProgressCount* count = nullptr,
                std::string unit = "files", std::chrono::milliseconds every = STAGE_PROGRESS_EVERY,
                std::optional<Clock::time_point> run_started = std::nullopt);
  ~StageProgress();
  StageProgress(const StageProgress&) = delete;
  StageProgress& operator=(const StageProgress&) = delete;

 private:
  std::jthread ticker_;
};

// The line told after `seconds`, as above.
std::string stage_progress_line(const std::string& what, const ProgressCount* count,
                                const std::string& unit, long long seconds);

}  // namespace dravik::foreman
