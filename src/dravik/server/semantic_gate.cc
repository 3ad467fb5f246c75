#include "dravik/server/semantic_gate.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace dravik::server {
namespace {

// The outcome of one call, delivered by the job to the waiting caller.
struct Outcome {
  std::mutex mutex;
  std::condition_variable_any arrived;
  std::optional<Json> value;
  std::exception_ptr failure;
  bool done = false;
};

}  // namespace

SemanticGate::SemanticGate(std::chrono::milliseconds wait_cap)
    : wait_cap_(wait_cap), held_(std::make_shared<std::atomic<bool>>(false)) {}

Json SemanticGate::run(SemanticCall call, std::stop_token cancel) {
  if (held_->exchange(true)) throw SemanticBusyError(std::string(SEMANTIC_BUSY_MESSAGE));

  auto outcome = std::make_shared<Outcome>();
  auto job = [call = std::move(call), outcome, held = held_]() mutable {
    std::optional<Json> value;
    std::exception_ptr failure;
    try {
      value = call();
    } catch (...) {
      failure = std::current_exception();
    }
    call = nullptr;  // what the call owns goes before the permit does
    held->store(false);
    std::lock_guard lock(outcome->mutex);
    outcome->value = std::move(value);
    outcome->failure = failure;
    outcome->done = true;
    outcome->arrived.notify_all();
  };
  try {
    worker_.submit(std::move(job));
  } catch (...) {
    held_->store(false);
    throw;
  }
  std::unique_lock lock(outcome->mutex);
  if (!outcome->arrived.wait_for(lock, cancel, wait_cap_, [&] { return outcome->done; })) {
    if (cancel.stop_requested()) throw SemanticCancelledError("the semantic call was cancelled");
    throw SemanticTimeoutError(std::string(SEMANTIC_TIMEOUT_MESSAGE));
  }
  if (outcome->failure) std::rethrow_exception(outcome->failure);
  return std::move(*outcome->value);
}

bool SemanticGate::shutdown(std::chrono::milliseconds bound) { return worker_.shutdown(bound); }

SemanticGate& process_semantic_gate() {
  static SemanticGate gate;
  return gate;
}

}  // namespace dravik::server
