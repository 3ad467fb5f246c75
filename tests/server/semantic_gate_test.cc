// The semantic gate: one call at a time on the worker thread, in the order
// they came, a capped wait, and no work for callers that stopped waiting.
#include "dravik/server/semantic_gate.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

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

TEST(SemanticGate, CallsArrivingTogetherWaitTheirTurnOneAtATime) {
  SemanticGate gate;
  BlockingCall blocking;
  auto first = std::async(std::launch::async, [&] { return gate.run(blocking.call()); });
  blocking.started.get_future().wait();

  std::atomic<int> running = 0, most = 0;
  std::vector<std::future<Json>> waiting;
  for (int i = 0; i < 8; ++i) {
    waiting.push_back(std::async(std::launch::async, [&, i] {
      return gate.run([&, i] {
        most = std::max(most.load(), ++running);
        std::this_thread::sleep_for(2ms);
        --running;
        return Json(i);
      });
    }));
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(most, 0);  // all queued behind the first
  blocking.release.set_value();
  EXPECT_EQ(first.get(), "late");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(waiting[i].get(), i);
  EXPECT_EQ(most, 1);
}

// A call whose caller stopped waiting before its turn never runs; one that
// had started runs to its end.
TEST(SemanticGate, AWaitPastTheCapTimesOutAndAnUnstartedCallIsSkipped) {
  SemanticGate gate(500ms);  // long enough for the first call to start on a busy machine
  BlockingCall blocking;
  auto first = std::async(std::launch::async, [&] {
    return testkit::error_message<SemanticTimeoutError>([&] { gate.run(blocking.call()); });
  });
  blocking.started.get_future().wait();
  std::atomic<bool> ran = false;
  EXPECT_EQ(testkit::error_message<SemanticTimeoutError>([&] {
              gate.run([&] {
                ran = true;
                return Json();
              });
            }),
            SEMANTIC_TIMEOUT_MESSAGE);
  EXPECT_EQ(first.get(), SEMANTIC_TIMEOUT_MESSAGE);
  blocking.release.set_value();
  EXPECT_EQ(gate.run([] { return Json("next"); }), "next");
  EXPECT_FALSE(ran);
}

TEST(SemanticGate, ACancelledWaitEndsAtOnce) {
  SemanticGate gate;  // a cap of 20 s: the cancellation, not the cap, ends the wait
  BlockingCall blocking;
  std::stop_source cancel_running, cancel_queued;
  auto running = std::async(std::launch::async, [&] {
    testkit::expect_error<SemanticCancelledError>(
        [&] { gate.run(blocking.call(), cancel_running.get_token()); }, [](const auto&) {});
  });
  blocking.started.get_future().wait();
  std::atomic<bool> ran = false;
  auto queued = std::async(std::launch::async, [&] {
    testkit::expect_error<SemanticCancelledError>(
        [&] {
          gate.run(
              [&] {
                ran = true;
                return Json();
              },
              cancel_queued.get_token());
        },
        [](const auto&) {});
  });
  const auto before = std::chrono::steady_clock::now();
  cancel_queued.request_stop();
  queued.get();
  cancel_running.request_stop();
  running.get();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  blocking.release.set_value();
  EXPECT_TRUE(gate.shutdown(10s));
  EXPECT_FALSE(ran);
  EXPECT_EQ(gate.run([] { return Json("admitted"); }), "admitted");
}

// Runs `call` on `gate` and stops waiting for it once it has started: the
// call goes on running on the worker.
void abandon_once_started(SemanticGate& gate, BlockingCall& call) {
  std::stop_source cancel;
  auto waiting = std::async(std::launch::async, [&] {
    testkit::expect_error<SemanticCancelledError>(
        [&] { gate.run(call.call(), cancel.get_token()); }, [](const auto&) {});
  });
  call.started.get_future().wait();
  cancel.request_stop();
  waiting.get();
}

TEST(SemanticGate, ShutdownLetsTheRunningCallEndWithinItsBound) {
  SemanticGate slow_gate;
  BlockingCall slow;
  abandon_once_started(slow_gate, slow);
  std::atomic<bool> released = false;
  auto releasing = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(300ms);
    released = true;
    slow.release.set_value();
  });
  EXPECT_TRUE(slow_gate.shutdown(10s));
  EXPECT_TRUE(released) << "shut down after the call ended";
  releasing.get();

  // A shut-down gate starts a new worker for its next call.
  SemanticGate gate;
  EXPECT_EQ(gate.run([] { return Json(1); }), 1);
  EXPECT_TRUE(gate.shutdown(10s));
  EXPECT_EQ(gate.run([] { return Json(2); }), 2);

  SemanticGate stuck_gate;
  BlockingCall stuck;
  abandon_once_started(stuck_gate, stuck);
  EXPECT_FALSE(stuck_gate.shutdown(50ms));  // still running past the bound: left behind
  stuck.release.set_value();
}

}  // namespace
}  // namespace dravik::server
