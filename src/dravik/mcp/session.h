// Session: one conversation of the agent protocol with one client, free of
// any transport. A message (or a batch) goes in, the reply (if any) comes
// out; the standard-I/O server and the dashboard's HTTP endpoint carry the
// texts.
//
// A session serves both eras of the protocol (protocol_version.h):
// - A handshake client initializes it. Before initialize only initialize
//   and ping are answered; a second initialize is refused. Methods:
//   initialize, ping, tools/list, tools/call (tool_call.h). The version
//   agreed decides whether batches are taken and what tools and tool
//   results hold.
// - A stateless request (envelope.h) needs no handshake and leaves the
//   session as it was: its envelope is checked, then server/discover,
//   tools/list and tools/call are answered with the era's result stamps.
//   initialize and ping are no methods of that era.
// Other methods answer METHOD_NOT_FOUND. Notifications (initialized,
// cancelled, any other) and responses are never answered. A cancelled
// tools/call is not answered either, as the protocol asks: a semanticSearch
// stops waiting at once (the search itself ends on the semantic worker),
// another tool's answer is dropped when it comes.
//
// Thread-safety: every member, and the work prepare() returns, may run on
// several threads at once (a transport may run tool calls concurrently); a
// cancellation handled on one thread stops a call waiting on another.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "dravik/base/json.h"
#include "dravik/mcp/jsonrpc.h"
#include "dravik/server/semantic_gate.h"
#include "dravik/server/tool_server.h"

namespace dravik::mcp {

// How much one batch may ask for, so that no request takes the server's
// memory: a batch is handled up to `max_messages` messages, and once its
// replies hold `max_reply_bytes` bytes its remaining requests are not run.
// Each request left so is answered LIMIT_REACHED.
struct BatchLimits {
  std::size_t max_messages = 100;
  std::size_t max_reply_bytes = 4 * 1024 * 1024;
};

class Session {
 public:
  // `gate` must outlive the session.
  Session(std::shared_ptr<server::ToolServer> tools, server::SemanticGate& gate,
          BatchLimits batch_limits = {});
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The work that handles `message`: it returns the reply to send, or
  // nullopt when there is none. A tools/call counts as in flight from here
  // on, so a transport that runs the work on another thread still stops it
  // for a cancellation it reads after this call.
  using Work = std::function<std::optional<Json>()>;
  Work prepare(Message message);
  // The work that handles a batch (a JSON array of messages): each one as
  // prepare() would, one after another, the replies gathered in one array
  // (nullopt when none is due), within the session's BatchLimits. Only a
  // session agreed at BATCH_VERSION takes
  // batches, and neither initialize nor a stateless request is ever part
  // of one; other batches answer INVALID_REQUEST.
  Work prepare_batch(const Json& batch);

  // prepare(message)() on the calling thread.
  std::optional<Json> handle(Message message);
  // Handles one message text or batch text: text that is neither answers
  // its error (PARSE_ERROR, INVALID_REQUEST, INVALID_PARAMS).
  std::optional<Json> handle_text(std::string_view text);

  // Stops waiting for every tool call in flight (the transport closes).
  void cancel_all();

  // Takes the session as initialized at `version` (a handshake revision;
  // UNNAMED_HTTP_VERSION stands for any other) without a handshake: for a
  // client that comes back with the id of a session the server no longer
  // holds. A session already initialized keeps its version.
  void resume(std::string_view version);

  bool initialized() const;
  // The version agreed in initialize (or resumed); "" before.
  std::string protocol_version() const;

 private:
  // The reply of a request other than tools/call, in either era.
  Json answer(const Message& message);
  Json answer_stateless(const Message& message);
  Json initialize(const Json& params);
  // Takes a tools/call in flight (and sets `*taken`, when given, to
  // whether it did); the work runs it and lets it go.
  Work prepare_call(Message message, bool stateless, bool* taken = nullptr);
  // Lets go of a tools/call taken in flight whose work will not run.
  void release_call(const Json& request_id);
  void cancel(const Json& request_id);

  const std::shared_ptr<server::ToolServer> tools_;
  server::SemanticGate& gate_;
  const BatchLimits batch_limits_;
  mutable std::mutex mutex_;  // guards the members below
  bool initialized_ = false;
  std::string version_;
  // The tools/call requests in flight, by the text of their id.
  std::map<std::string, std::stop_source> in_flight_;
};

}  // namespace dravik::mcp
