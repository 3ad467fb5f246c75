// The lines that tell a user a long stage is at work: one when it starts
// ("note: scip: running scip-python …") and, while it goes on, one every `every`
// ("note: scip: still running scip-python (60 s)"), each written whole to
// one stream.
//
// The ticking runs on a thread of its own, started by the constructor and
// stopped and joined by the destructor; the stream must outlive the object
// and may be written by other threads meanwhile (std::cerr is).
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace dravik::foreman {

inline constexpr std::chrono::seconds STILL_RUNNING_EVERY{30};

class StillRunning {
 public:
  // Writes "<prefix>: running <what> …" at once.
  StillRunning(std::ostream& out, std::string prefix, const std::string& what,
               std::chrono::milliseconds every = STILL_RUNNING_EVERY);
  ~StillRunning();
  StillRunning(const StillRunning&) = delete;
  StillRunning& operator=(const StillRunning&) = delete;

 private:
  std::jthread ticker_;
};

}  // namespace dravik::foreman
