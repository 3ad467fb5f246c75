#include "dravik/mcp/session.h"

#include <iostream>
#include <utility>

#include "dravik/base/version.h"
#include "dravik/mcp/protocol_version.h"
#include "dravik/mcp/tool_call.h"
#include "dravik/mcp/tool_list.h"

namespace dravik::mcp {

Session::Session(std::shared_ptr<server::ToolServer> tools, server::SemanticGate& gate)
    : tools_(std::move(tools)), gate_(gate) {}

Session::Work Session::prepare(Message message) {
  if (message.kind == Message::Kind::request && message.method == "tools/call") {
    return prepare_call(std::move(message));
  }
  return [this, message = std::move(message)] { return answer(message); };
}

std::optional<Json> Session::handle(Message message) { return prepare(std::move(message))(); }

std::optional<Json> Session::handle_text(std::string_view text) {
  try {
    return handle(read_message(text));
  } catch (const RpcError& e) {
    return error_response(e);
  }
}

std::optional<Json> Session::answer(const Message& message) {
  if (message.kind == Message::Kind::response) return std::nullopt;
  if (message.kind == Message::Kind::notification) {
    if (message.method == "notifications/cancelled" && message.params.is_object()) {
      if (auto id = message.params.find("requestId"); id != message.params.end()) cancel(*id);
    }
    return std::nullopt;
  }
  try {
    if (message.method == "ping") return result_response(message.id, Json::object());
    if (message.method == "initialize") {
      return result_response(message.id, initialize(message.params));
    }
    if (!initialized()) {
      throw RpcError(INVALID_REQUEST,
                     "Invalid Request: the session is not initialized; send initialize first");
    }
    if (message.method == "tools/list") return result_response(message.id, tool_list_result());
    throw RpcError(METHOD_NOT_FOUND, "Method not found: " + message.method);
  } catch (const RpcError& e) {
    return error_response(message.id, e.code(), e.what());
  }
}

Json Session::initialize(const Json& params) {
  const auto requested = params.is_object() ? params.find("protocolVersion") : params.end();
  if (!params.is_object() || requested == params.end() || !requested->is_string()) {
    throw RpcError(INVALID_PARAMS, "Invalid params: initialize needs a \"protocolVersion\"");
  }
  std::lock_guard lock(mutex_);
  if (initialized_) {
    throw RpcError(INVALID_REQUEST, "Invalid Request: the session is already initialized");
  }
  initialized_ = true;
  version_ = negotiate_version(requested->get_ref<const std::string&>());
  return {{"protocolVersion", version_},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"serverInfo", {{"name", SERVER_NAME}, {"version", build_version()}}}};
}

Session::Work Session::prepare_call(Message message) {
  const std::string key = json_text(message.id);
  std::stop_token cancel;
  {
    std::lock_guard lock(mutex_);
    if (!initialized_) {
      return [id = message.id] {
        return std::optional<Json>(error_response(
            id, INVALID_REQUEST,
            "Invalid Request: the session is not initialized; send initialize first"));
      };
    }
    auto [entry, added] = in_flight_.try_emplace(key);
    if (!added) {
      return [id = message.id, key] {
        return std::optional<Json>(error_response(
            id, INVALID_REQUEST, "Invalid Request: request id " + key + " is already in use"));
      };
    }
    cancel = entry->second.get_token();
  }
  return [this, message = std::move(message), key, cancel]() -> std::optional<Json> {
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
      if (cancel.stop_requested()) return std::nullopt;
      return result_response(message.id, std::move(result));
    } catch (const server::SemanticCancelledError&) {
      return std::nullopt;
    } catch (const RpcError& e) {
      return error_response(message.id, e.code(), e.what());
    } catch (const std::exception& e) {
      std::cerr << "mcp: tools/call: " << kind_name(e) << ": " << e.what() << std::endl;
      return error_response(message.id, INTERNAL_ERROR, e.what());
    }
  };
}

void Session::cancel(const Json& request_id) {
  std::lock_guard lock(mutex_);
  if (auto found = in_flight_.find(json_text(request_id)); found != in_flight_.end()) {
    found->second.request_stop();
  }
}

void Session::cancel_all() {
  std::lock_guard lock(mutex_);
  for (auto& [key, source] : in_flight_) source.request_stop();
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
