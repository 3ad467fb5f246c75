// Collapses a burst of change notifications into one callback once the
// changes have stopped for a quiet period.
//
// notify() records a change; poll() calls on_fire, on the thread that calls
// poll(), once delay_seconds have passed since the latest notify(), and
// returns after it. Each quiet period fires once: the pending change is
// cleared before on_fire runs, so a notify() that arrives while on_fire runs
// starts the next period. Exceptions from on_fire propagate out of poll().
// A delay that is not a finite number (NaN, infinity) never fires.
// Thread-safety: notify() may be called from any thread, also while poll()
// runs; poll() is called from one thread at a time.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace dravik::watch {

class Debouncer {
 public:
  Debouncer(double delay_seconds, std::function<void()> on_fire);
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  void notify();
  void poll();

 private:
  using Clock = std::chrono::steady_clock;

  const double delay_seconds_;
  const std::function<void()> on_fire_;
  std::mutex mutex_;
  std::optional<Clock::time_point> last_notify_;  // empty: nothing pending
};

}  // namespace dravik::watch
