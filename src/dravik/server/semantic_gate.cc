/*
 * Hands each semantic call to the gate's worker thread and waits for its outcome, bounded by the
 * wait cap and a stop token. A Turn shared through a shared_ptr is the only state the caller and
 * the job share, and it lives until the later of the two drops it. Both sides take its mutex, so
 * setting abandoned and checking it cannot race.
 */
#include "dravik/server/semantic_gate.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace dravik::server {
namespace {

// One call's meeting point between its caller and the job on the worker.
struct Turn {
  std::mutex mutex;
  std::condition_variable_any arrived;
  bool abandoned = false;  // the caller stopped waiting
  std::optional<Json> value;
  std::exception_ptr failure;
  bool done = false;
};

}  // namespace

SemanticGate::SemanticGate(std::chrono::milliseconds wait_cap) : wait_cap_(wait_cap) {}

Json SemanticGate::run(SemanticCall call, std::stop_token cancel) {
  auto turn = std::make_shared<Turn>();
  worker_.submit([call = std::move(call), turn]() mutable {
    {
      std::lock_guard lock(turn->mutex);
      // A caller that timed out or was cancelled before this job began has set abandoned, so the
      // call is never run.
      if (turn->abandoned) return;
    }
    std::optional<Json> value;
    std::exception_ptr failure;
    try {
      value = call();
    } catch (...) {
      failure = std::current_exception();
    }
    call = nullptr;  // what the call owns goes before its caller hears of the outcome
    std::lock_guard lock(turn->mutex);
    turn->value = std::move(value);
    turn->failure = failure;
    turn->done = true;
    turn->arrived.notify_all();
  });
  std::unique_lock lock(turn->mutex);
  // This wait returns false both when the cap passes and when a stop is requested, so
  // stop_requested below tells the two apart.
  if (!turn->arrived.wait_for(lock, cancel, wait_cap_, [&] { return turn->done; })) {
    turn->abandoned = true;
    if (cancel.stop_requested()) throw SemanticCancelledError("the semantic call was cancelled");
    throw SemanticTimeoutError(std::string(SEMANTIC_TIMEOUT_MESSAGE));
  }
  if (turn->failure) std::rethrow_exception(turn->failure);
  return std::move(*turn->value);
}

bool SemanticGate::shutdown(std::chrono::milliseconds bound) { return worker_.shutdown(bound); }

SemanticGate& process_semantic_gate() {
  static SemanticGate gate;
  return gate;
}

}  // namespace dravik::server
