#include "dravik/watch/debouncer.h"

#include <utility>

namespace dravik::watch {

Debouncer::Debouncer(double delay_seconds, std::function<void()> on_fire)
    : delay_seconds_(delay_seconds), on_fire_(std::move(on_fire)) {}

void Debouncer::notify() {
  std::lock_guard lock(mutex_);
  last_notify_ = Clock::now();
}

void Debouncer::poll() {
  {
    std::lock_guard lock(mutex_);
    if (!last_notify_) return;
    // Compared in floating point, so an enormous or NaN delay cannot
    // overflow a duration: it simply never elapses.
    std::chrono::duration<double> quiet = Clock::now() - *last_notify_;
    if (!(quiet.count() >= delay_seconds_)) return;
    last_notify_.reset();
  }
  on_fire_();
}

}  // namespace dravik::watch
