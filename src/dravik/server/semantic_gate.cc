#include "dravik/server/semantic_gate.h"

#include <exception>
#include <future>
#include <string>
#include <utility>

namespace dravik::server {

SemanticGate::SemanticGate(std::chrono::milliseconds wait_cap)
    : wait_cap_(wait_cap), held_(std::make_shared<std::atomic<bool>>(false)) {}

Json SemanticGate::run(SemanticCall call) {
  if (held_->exchange(true)) throw SemanticBusyError(std::string(SEMANTIC_BUSY_MESSAGE));

  auto outcome = std::make_shared<std::promise<Json>>();
  std::future<Json> result = outcome->get_future();
  auto job = [call = std::move(call), outcome, held = held_]() mutable {
    Json value;
    std::exception_ptr failure;
    try {
      value = call();
    } catch (...) {
      failure = std::current_exception();
    }
    call = nullptr;  // what the call owns goes before the permit does
    held->store(false);
    if (failure) {
      outcome->set_exception(failure);
    } else {
      outcome->set_value(std::move(value));
    }
  };
  try {
    worker_.submit(std::move(job));
  } catch (...) {
    held_->store(false);
    throw;
  }
  if (result.wait_for(wait_cap_) == std::future_status::timeout) {
    throw SemanticTimeoutError(std::string(SEMANTIC_TIMEOUT_MESSAGE));
  }
  return result.get();
}

bool SemanticGate::shutdown(std::chrono::milliseconds bound) { return worker_.shutdown(bound); }

SemanticGate& process_semantic_gate() {
  static SemanticGate gate;
  return gate;
}

}  // namespace dravik::server
