// SemanticGate: how a request runs one semantic call (a hybrid search, the
// semanticSearch tool) without tying up its thread or queueing behind
// abandoned calls.
//
// The gate has one permit. run() takes it without waiting (SemanticBusyError
// when it is taken), hands the call to the gate's SemanticWorker and waits at
// most the wait cap for the outcome (SemanticTimeoutError after that), or
// until its caller cancels the wait (SemanticCancelledError). A call that
// outlives its caller's wait keeps running, and keeps the permit, until it
// ends; the permit is given back by the job itself, before the outcome is
// delivered, so a caller that has its answer finds the gate free. At most
// one call is queued or running at any time.
//
// Thread-safety: run() may be called from any number of threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "dravik/base/error.h"
#include "dravik/base/json.h"
#include "dravik/server/semantic_worker.h"

namespace dravik::server {

inline constexpr std::chrono::seconds SEMANTIC_TIMEOUT{20};

inline constexpr std::string_view SEMANTIC_BUSY_MESSAGE =
    "semantic search is busy — an embedding query is already in flight; retry in a moment";
inline constexpr std::string_view SEMANTIC_TIMEOUT_MESSAGE =
    "semantic search timed out — the embedding model is still loading; retry shortly";

// Another semantic call holds the permit. Message: SEMANTIC_BUSY_MESSAGE.
DRAVIK_ERROR_KIND(SemanticBusyError, Error);
// The call did not end within the wait cap. Message: SEMANTIC_TIMEOUT_MESSAGE.
DRAVIK_ERROR_KIND(SemanticTimeoutError, Error);
// The caller stopped waiting for the call (its request was cancelled).
DRAVIK_ERROR_KIND(SemanticCancelledError, Error);

// A semantic call: everything it reads must be owned by the callable itself
// (copies, shared pointers), since it may run after its caller has gone.
using SemanticCall = std::function<Json()>;

class SemanticGate {
 public:
  explicit SemanticGate(std::chrono::milliseconds wait_cap = SEMANTIC_TIMEOUT);
  SemanticGate(const SemanticGate&) = delete;
  SemanticGate& operator=(const SemanticGate&) = delete;

  // Runs `call` on the worker and returns its value, or rethrows its failure
  // unchanged. Throws SemanticBusyError (nothing is run),
  // SemanticTimeoutError or, as soon as a stop is requested on `cancel`,
  // SemanticCancelledError (in both cases the call goes on), and what
  // handing the call to the worker throws (the permit is given back first).
  Json run(SemanticCall call, std::stop_token cancel = {});

  // Lets a call in flight end, at most `bound`, and stops the worker (see
  // SemanticWorker::shutdown); false when the call was left running.
  bool shutdown(std::chrono::milliseconds bound);

 private:
  const std::chrono::milliseconds wait_cap_;
  // The permit: true while a call holds it. Shared with the jobs, which
  // give it back and may outlive the gate's caller.
  const std::shared_ptr<std::atomic<bool>> held_;
  SemanticWorker worker_;
};

// The gate that every semantic call of this process goes through (the
// dashboard's search and its tool invocations, the agent tools).
SemanticGate& process_semantic_gate();

}  // namespace dravik::server
