/*
 * Turns each incoming JSON-RPC message into deferred Work that a transport may run on any thread.
 * prepare sorts responses, notifications and requests, checks a stateless envelope at once, and
 * routes tools/call through prepare_call, which registers the id in in_flight_ before the work is
 * returned. answer and answer_stateless reply to the other methods of the two eras. prepare_batch
 * wraps each member's work and runs the members in order under BatchLimits. mutex_ guards
 * initialized_, version_ and in_flight_, which cancel, cancel_all and release_call reach from
 * other threads.
 */
#include "dravik/mcp/session.h"

#include <iostream>
#include <utility>
#include <vector>

#include "dravik/mcp/envelope.h"
#include "dravik/mcp/protocol_version.h"
#include "dravik/mcp/server_description.h"
#include "dravik/mcp/tool_call.h"
#include "dravik/mcp/tool_list.h"

namespace dravik::mcp {
namespace {

// Work that answers `reply` whatever happens meanwhile.
Session::Work answered(Json reply) {
  // The lambda is not mutable, so each run returns a copy of the captured reply and the same Work
  // can run more than once.
  return [reply = std::move(reply)] { return std::optional<Json>(reply); };
}

const char* const kNotInitialized =
    "Invalid Request: the session is not initialized; send initialize first (or, in revision "
    "2026-07-28 and later, name the revision in params._meta)";

}  // namespace

Session::Session(std::shared_ptr<server::ToolServer> tools, server::SemanticGate& gate,
                 BatchLimits batch_limits)
    : tools_(std::move(tools)), gate_(gate), batch_limits_(batch_limits) {}

Session::Work Session::prepare(Message message) {
  if (message.kind == Message::Kind::response) return [] { return std::optional<Json>(); };
  if (message.kind == Message::Kind::notification) {
    // Only notifications/cancelled with object params holding a requestId has an effect when the
    // work runs; every other notification is dropped without a reply.
    return [this, message = std::move(message)] {
      if (message.method == "notifications/cancelled" && message.params.is_object()) {
        if (auto id = message.params.find("requestId"); id != message.params.end()) cancel(*id);
      }
      return std::optional<Json>();
    };
  }
  const bool stateless = is_stateless(message);
  // The envelope is checked here rather than in the work, so a bad revision is answered before
  // anything reaches the tool path or in_flight_.
  if (stateless) {
    try {
      check_stateless_version(envelope_version(message), message.id);
    } catch (const RpcError& e) {
      return answered(error_response(e));
    }
  }
  // tools/call goes its own way so that its id is in flight before the work is handed back.
  if (message.method == "tools/call") return prepare_call(std::move(message), stateless);
  return [this, message = std::move(message), stateless] {
    try {
      // An RpcError from either answer path becomes an error reply with its code, message and
      // data; any other exception leaves the work.
      return std::optional<Json>(stateless ? answer_stateless(message) : answer(message));
    } catch (const RpcError& e) {
      return std::optional<Json>(error_response(message.id, e.code(), e.what(), e.data()));
    }
  };
}

Session::Work Session::prepare_batch(const Json& batch) {
  const auto refuse = [](const std::string& why) {
    return answered(error_response(nullptr, INVALID_REQUEST, "Invalid Request: " + why));
  };
  if (protocol_version() != BATCH_VERSION) {
    return refuse("batches are taken only in a session agreed at revision " +
                  std::string(BATCH_VERSION));
  }
  if (batch.empty()) return refuse("a batch holds at least one message");
  // One member of the batch: its work, and the id of a request (null for
  // a notification, a response or a member that is no message).
  struct Member {
    Work work;
    // Stays null for anything but a request, so the run loop below spends no limit reply on such a
    // member.
    Json request_id = nullptr;
    // True only when prepare_call put the id in in_flight_, so that a skipped member can be
    // released.
    bool call = false;
  };
  std::vector<Member> members;
  for (const Json& element : batch) {
    try {
      Message message = message_from_json(element);
      const bool request = message.kind == Message::Kind::request;
      // The throw lands in the catch below, which answers with the message's id in place of this
      // member.
      if (request && (message.method == "initialize" || is_stateless(message))) {
        throw RpcError(INVALID_REQUEST,
                       "Invalid Request: " + message.method + " cannot be part of a batch",
                       message.id);
      }
      // Past max_messages, requests get LIMIT_REACHED and other messages are dropped; with the
      // default 100, a batch of 102 requests runs 100 and refuses the last 2.
      if (members.size() >= batch_limits_.max_messages) {
        if (request) {
          members.push_back({answered(error_response(
              message.id, LIMIT_REACHED,
              "not run: a batch holds at most " + std::to_string(batch_limits_.max_messages) +
                  " messages — send the rest in another batch"))});
        }
        continue;
      }
      Member member{.work = {}, .request_id = request ? message.id : Json(nullptr)};
      // A tools/call enters in_flight_ at once; member.call records whether it did, which is false
      // for an id already in use.
      member.work = request && message.method == "tools/call"
                        ? prepare_call(std::move(message), /*stateless=*/false, &member.call)
                        : prepare(std::move(message));
      members.push_back(std::move(member));
    } catch (const RpcError& e) {
      members.push_back({answered(error_response(e))});
    }
  }
  return [this, members = std::move(members)]() -> std::optional<Json> {
    Json replies = Json::array();
    std::size_t reply_bytes = 0;
    for (const Member& member : members) {
      // The budget is checked before each member, so the member that crosses it still runs in
      // full: with 4 MiB, replies of 3 MiB and then 2 MiB are both kept, and only later requests
      // are refused. Members with a null request_id, including errors decided during preparation,
      // still run.
      if (reply_bytes >= batch_limits_.max_reply_bytes && !member.request_id.is_null()) {
        // prepare_call already put this id in flight and its work will not run, so without this
        // release the id would stay refused as already in use.
        if (member.call) release_call(member.request_id);
        replies.push_back(error_response(member.request_id, LIMIT_REACHED,
                                         "not run: the replies of a batch hold at most " +
                                             std::to_string(batch_limits_.max_reply_bytes) +
                                             " bytes — send this request again in another batch"));
        continue;
      }
      if (std::optional<Json> reply = member.work()) {
        // The budget counts the length of each reply's JSON text.
        reply_bytes += json_text(*reply).size();
        replies.push_back(std::move(*reply));
      }
    }
    // A batch whose members yield no reply, such as notifications only, answers nothing rather
    // than an empty array.
    if (replies.empty()) return std::nullopt;
    return replies;
  };
}

std::optional<Json> Session::handle(Message message) { return prepare(std::move(message))(); }

std::optional<Json> Session::handle_text(std::string_view text) {
  try {
    const Json value = parse_json(text);
    // Parse and message errors throw RpcError and are answered below; a batch runs every member on
    // this thread.
    if (value.is_array()) return prepare_batch(value)();
    return handle(message_from_json(value));
  } catch (const RpcError& e) {
    return error_response(e);
  }
}

Json Session::answer(const Message& message) {
  if (message.method == "ping") return result_response(message.id, Json::object());
  if (message.method == "initialize") {
    return result_response(message.id, initialize(message.params));
  }
  // Every method past this point needs a completed handshake or resume().
  if (!initialized()) throw RpcError(INVALID_REQUEST, kNotInitialized);
  if (message.method == "tools/list") {
    return result_response(message.id, tool_list_in_revision(protocol_version()));
  }
  throw RpcError(METHOD_NOT_FOUND, "Method not found: " + message.method);
}

Json Session::answer_stateless(const Message& message) {
  if (message.method == "server/discover") {
    // Both stateless results are marked cacheable; a stateless tools/call result is stamped
    // without that flag.
    return result_response(message.id, stateless_result(discover_result(), /*cacheable=*/true));
  }
  if (message.method == "tools/list") {
    return result_response(message.id, stateless_result(tool_list_result(), /*cacheable=*/true));
  }
  throw RpcError(METHOD_NOT_FOUND, "Method not found: " + message.method);
}

Json Session::initialize(const Json& params) {
  // find is used only on an object; a non-object params falls through to the same INVALID_PARAMS.
  const auto requested = params.is_object() ? params.find("protocolVersion") : params.end();
  if (!params.is_object() || requested == params.end() || !requested->is_string()) {
    throw RpcError(INVALID_PARAMS, "Invalid params: initialize needs a \"protocolVersion\"");
  }
  // The flag is tested and set under one lock, so of two concurrent initialize requests only one
  // succeeds.
  std::lock_guard lock(mutex_);
  if (initialized_) {
    throw RpcError(INVALID_REQUEST, "Invalid Request: the session is already initialized");
  }
  initialized_ = true;
  version_ = negotiate_version(requested->get_ref<const std::string&>());
  return initialize_result(version_);
}

Session::Work Session::prepare_call(Message message, bool stateless, bool* taken) {
  // The key is the id's JSON text, so 1 and "1" are different keys.
  const std::string key = json_text(message.id);
  std::stop_token cancel;
  if (taken != nullptr) *taken = false;
  {
    std::lock_guard lock(mutex_);
    // Stateless calls skip the handshake check but share in_flight_ with session calls, so a
    // duplicate id is refused across both.
    if (!stateless && !initialized_) {
      return answered(error_response(message.id, INVALID_REQUEST, kNotInitialized));
    }
    // A duplicate id is refused rather than given a new stop_source, which would leave the first
    // call unreachable by cancel().
    auto [entry, added] = in_flight_.try_emplace(key);
    if (!added) {
      return answered(error_response(message.id, INVALID_REQUEST,
                                     "Invalid Request: request id " + key + " is already in use"));
    }
    // The token is taken under the lock, so a cancel() arriving any time after prepare() returns
    // reaches this call.
    cancel = entry->second.get_token();
    if (taken != nullptr) *taken = true;
  }
  return [this, message = std::move(message), key, cancel, stateless]() -> std::optional<Json> {
    // LetGo erases the entry on every exit, exceptions included, so the id can be used again once
    // the work ends.
    struct LetGo {
      Session& session;
      const std::string& key;
      ~LetGo() {
        std::lock_guard lock(session.mutex_);
        session.in_flight_.erase(key);
      }
    } let_go{*this, key};
    try {
      Json result = call_tool(tools_, gate_, message.params, cancel);
      // A call cancelled while it ran gets no reply, even when the tool finished.
      if (cancel.stop_requested()) return std::nullopt;
      result = stateless ? stateless_result(std::move(result))
                         : call_result_in_revision(std::move(result), protocol_version());
      return result_response(message.id, std::move(result));
    } catch (const server::SemanticCancelledError&) {
      return std::nullopt;
    } catch (const RpcError& e) {
      return error_response(message.id, e.code(), e.what());
    } catch (const std::exception& e) {
      // Unexpected exceptions are logged and answered as INTERNAL_ERROR instead of leaving the
      // work.
      std::cerr << "mcp: tools/call: " << kind_name(e) << ": " << e.what() << std::endl;
      return error_response(message.id, INTERNAL_ERROR, e.what());
    }
  };
}

void Session::release_call(const Json& request_id) {
  std::lock_guard lock(mutex_);
  in_flight_.erase(json_text(request_id));
}

void Session::cancel(const Json& request_id) {
  std::lock_guard lock(mutex_);
  if (auto found = in_flight_.find(json_text(request_id)); found != in_flight_.end()) {
    // Only the stop is requested; LetGo removes the entry when the work ends, and an unknown id is
    // ignored.
    found->second.request_stop();
  }
}

void Session::cancel_all() {
  std::lock_guard lock(mutex_);
  for (auto& [key, source] : in_flight_) source.request_stop();
}

void Session::resume(std::string_view version) {
  std::lock_guard lock(mutex_);
  if (initialized_) return;
  initialized_ = true;
  version_ = is_handshake_version(version) ? version : UNNAMED_HTTP_VERSION;
}

bool Session::initialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

std::string Session::protocol_version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

}  // namespace dravik::mcp
