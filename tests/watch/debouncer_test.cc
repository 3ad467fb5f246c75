// The debouncer fires once per quiet period, on the polling thread, and
// takes notifications from another thread while it fires.
#include "dravik/watch/debouncer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using dravik::watch::Debouncer;
using namespace std::chrono_literals;

// Polls every few milliseconds until `fires` reaches `want` or 3 s pass.
void poll_until(Debouncer& d, const int& fires, int want) {
  for (auto end = std::chrono::steady_clock::now() + 3s;
       fires < want && std::chrono::steady_clock::now() < end;) {
    d.poll();
    std::this_thread::sleep_for(5ms);
  }
}

TEST(DebouncerTest, FiresOnceAfterTheLastNotifyOfABurst) {
  int fires = 0;
  std::thread::id fired_on;
  Debouncer d(0.3, [&] {
    ++fires;
    fired_on = std::this_thread::get_id();
  });
  d.poll();
  EXPECT_EQ(fires, 0) << "nothing to fire before any change";

  d.notify();
  std::this_thread::sleep_for(100ms);
  d.notify();  // restarts the quiet period
  std::this_thread::sleep_for(100ms);
  d.poll();
  EXPECT_EQ(fires, 0) << "fired before the quiet period after the last notify";

  poll_until(d, fires, 1);
  EXPECT_EQ(fires, 1);
  EXPECT_EQ(fired_on, std::this_thread::get_id());
  std::this_thread::sleep_for(350ms);
  d.poll();
  EXPECT_EQ(fires, 1) << "a quiet period fires only once";

  d.notify();
  poll_until(d, fires, 2);
  EXPECT_EQ(fires, 2) << "the next change starts a new period";
}

TEST(DebouncerTest, ANotifyFromAnotherThreadWhileFiringStartsTheNextPeriod) {
  int fires = 0;
  std::atomic<bool> notified{false};
  std::thread notifier;  // joined once poll() has returned
  Debouncer* self = nullptr;
  Debouncer d(0.0, [&] {
    if (++fires > 1) return;
    // Would block until on_fire returns if poll() held its lock around it.
    notifier = std::thread([&] {
      self->notify();
      notified = true;
    });
    for (int i = 0; i < 300 && !notified; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(notified) << "notify() blocked while on_fire ran";
  });
  self = &d;
  d.notify();
  d.poll();
  notifier.join();
  EXPECT_EQ(fires, 1);
  d.poll();
  EXPECT_EQ(fires, 2);
  d.poll();
  EXPECT_EQ(fires, 2);
}

TEST(DebouncerTest, ADelayThatIsNoNumberNeverFires) {
  for (double delay : {NAN, INFINITY}) {
    int fires = 0;
    Debouncer d(delay, [&] { ++fires; });
    d.notify();
    d.poll();
    EXPECT_EQ(fires, 0) << delay;
  }
}

}  // namespace
