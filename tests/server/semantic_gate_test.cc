// The semantic gate: one call at a time on the worker thread, refusals
// without waiting, a capped wait, and the permit back before the outcome.
#include "dravik/server/semantic_gate.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <thread>

#include "expect_error.h"

namespace dravik::server {
namespace {

using namespace std::chrono_literals;

DRAVIK_ERROR_KIND(CallFailed, Error);

// A call that blocks until released, and says when it started.
struct BlockingCall {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  SemanticCall call() {
    return [this, released = released] {
      started.set_value();
      released.wait();
      return Json("late");
    };
  }
};

TEST(SemanticGate, RunsOnTheWorkerAndHandsBackValueOrFailure) {
  SemanticGate gate;
  EXPECT_EQ(gate.run([] {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return Json(std::string(name));
  }),
            "semantic-worker");
  EXPECT_EQ(testkit::error_message<CallFailed>(
                [&] { gate.run([]() -> Json { throw CallFailed("no semantic index for x"); }); }),
            "no semantic index for x");
  // The permit came back with the failure: the next call is admitted at once.
  EXPECT_EQ(gate.run([] { return Json(1); }), 1);
}

TEST(SemanticGate, ASecondCallIsRefusedAtOnceWithoutRunning) {
  SemanticGate gate;
  BlockingCall blocking;
  auto first = std::async(std::launch::async, [&] { return gate.run(blocking.call()); });
  blocking.started.get_future().wait();

  std::atomic<bool> ran = false;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(testkit::error_message<SemanticBusyError>([&] {
              gate.run([&] {
                ran = true;
                return Json();
              });
            }),
            SEMANTIC_BUSY_MESSAGE);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  blocking.release.set_value();
  EXPECT_EQ(first.get(), "late");
  EXPECT_FALSE(ran);
}

TEST(SemanticGate, ACallPastTheCapTimesOutKeepsThePermitUntilItEnds) {
  SemanticGate gate(100ms);
  BlockingCall blocking;
  EXPECT_EQ(testkit::error_message<SemanticTimeoutError>([&] { gate.run(blocking.call()); }),
            SEMANTIC_TIMEOUT_MESSAGE);
  // The abandoned call still runs and holds the permit.
  testkit::expect_error<SemanticBusyError>([&] { gate.run([] { return Json(); }); },
                                           [](const auto&) {});
  blocking.release.set_value();
  // Admitted once the abandoned call has ended (it gives the permit back on
  // the worker, a moment after its release).
  const auto until = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    try {
      EXPECT_EQ(gate.run([] { return Json("admitted"); }), "admitted");
      break;
    } catch (const SemanticBusyError&) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      std::this_thread::sleep_for(5ms);
    }
  }
}

TEST(SemanticGate, ACancelledWaitEndsAtOnceAndTheCallKeepsThePermit) {
  SemanticGate gate;  // a cap of 20 s: the cancellation, not the cap, ends the wait
  BlockingCall blocking;
  std::stop_source cancel;
  auto waiting = std::async(std::launch::async, [&] {
    testkit::expect_error<SemanticCancelledError>(
        [&] { gate.run(blocking.call(), cancel.get_token()); }, [](const auto&) {});
  });
  blocking.started.get_future().wait();
  const auto before = std::chrono::steady_clock::now();
  cancel.request_stop();
  waiting.get();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  // Still running on the worker: a new call is refused until it ends.
  testkit::expect_error<SemanticBusyError>([&] { gate.run([] { return Json(); }); },
                                           [](const auto&) {});
  blocking.release.set_value();
  EXPECT_TRUE(gate.shutdown(10s));
  EXPECT_EQ(gate.run([] { return Json("admitted"); }), "admitted");
}

TEST(SemanticGate, ShutdownLetsTheRunningCallEndWithinItsBound) {
  SemanticGate slow_gate(10ms);
  std::atomic<bool> finished = false;
  testkit::expect_error<SemanticTimeoutError>(
      [&] {
        slow_gate.run([&] {
          std::this_thread::sleep_for(300ms);
          finished = true;
          return Json();
        });
      },
      [](const auto&) {});
  EXPECT_TRUE(slow_gate.shutdown(10s));
  EXPECT_TRUE(finished);

  // A shut-down gate starts a new worker for its next call.
  SemanticGate gate;
  EXPECT_EQ(gate.run([] { return Json(1); }), 1);
  EXPECT_TRUE(gate.shutdown(10s));
  EXPECT_EQ(gate.run([] { return Json(2); }), 2);

  SemanticGate stuck_gate(10ms);
  BlockingCall blocking;
  testkit::expect_error<SemanticTimeoutError>([&] { stuck_gate.run(blocking.call()); },
                                              [](const auto&) {});
  EXPECT_FALSE(stuck_gate.shutdown(50ms));  // still running past the bound: left behind
  blocking.release.set_value();
}

}  // namespace
}  // namespace dravik::server
