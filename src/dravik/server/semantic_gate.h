// SemanticGate: how a request runs one semantic call (a hybrid search, the
// semanticSearch tool) without tying up its thread or queueing behind
// abandoned calls.
//
// run() hands the call to the gate's SemanticWorker, where calls take their
// turn one after another, first come first served, and waits for the
// outcome at most the wait cap in all (SemanticTimeoutError after that), or
// until its caller cancels the wait (SemanticCancelledError). A query
// embeds one short text, so a turn is short and a call waits rather than
// being refused. A call whose caller stopped waiting before its turn came
// is skipped, so the worker never works through a backlog nobody waits
// for; one that had started keeps running to its end (a first call goes on
// loading the model for the next).
//
// Thread-safety: run() may be called from any number of threads at once.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>

#include "dravik/base/error.h"
#include "dravik/base/json.h"
#include "dravik/server/semantic_worker.h"

namespace dravik::server {

inline constexpr std::chrono::seconds SEMANTIC_TIMEOUT{20};

inline constexpr std::string_view SEMANTIC_TIMEOUT_MESSAGE =
    "semantic search timed out — the embedding model is still loading or other searches were "
    "ahead of this one; retry shortly";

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

  // Runs `call` on the worker after the calls handed over before it, and
  // returns its value, or rethrows its failure unchanged. Throws
  // SemanticTimeoutError when it has not ended within the wait cap and, as
  // soon as a stop is requested on `cancel`, SemanticCancelledError (in
  // both cases a call not yet started never runs, a started one goes on),
  // and what handing the call to the worker throws.
  Json run(SemanticCall call, std::stop_token cancel = {});

  // Lets the calls handed over end, at most `bound`, and stops the worker
  // (see SemanticWorker::shutdown); false when a call was left running.
  bool shutdown(std::chrono::milliseconds bound);

 private:
  const std::chrono::milliseconds wait_cap_;
  SemanticWorker worker_;
};

// The gate that every semantic call of this process goes through (the
// dashboard's search and its tool invocations, the agent tools).
SemanticGate& process_semantic_gate();

}  // namespace dravik::server
