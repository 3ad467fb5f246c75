/*
 * Reads incoming JSON-RPC text into a Message and builds outgoing responses. parse_json caps
 * nesting, message_from_json sorts the value into a request, notification or response, and
 * error_response(RpcError) turns a thrown refusal into its reply. json_text writes the final text.
 */
#include "dravik/mcp/jsonrpc.h"

#include "dravik/base/json_parse.h"

namespace dravik::mcp {
namespace {

bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace

Json parse_json(std::string_view text) {
  try {
    return json::parse_nested(text, MAX_MESSAGE_DEPTH);
  } catch (const ValueError& e) {
    // The parser's ValueError becomes PARSE_ERROR with a null id, since no message has been read.
    throw RpcError(PARSE_ERROR, std::string("Parse error: ") + e.what());
  }
}

Message read_message(std::string_view text) { return message_from_json(parse_json(text)); }

Message message_from_json(const Json& value) {
  if (!value.is_object()) {
    throw RpcError(INVALID_REQUEST, "Invalid Request: a message is a JSON object");
  }
  const auto id = value.find("id");
  // The id is read before any other check, so every later refusal can carry it; an invalid id is
  // carried as null.
  const Json known_id = id != value.end() && valid_id(*id) ? *id : Json(nullptr);
  auto refuse = [&](const std::string& why) {
    throw RpcError(INVALID_REQUEST, "Invalid Request: " + why, known_id);
  };
  // A missing "jsonrpc" or any value other than the string "2.0" is refused.
  if (const auto version = value.find("jsonrpc"); version == value.end() || *version != "2.0") {
    refuse("\"jsonrpc\" must be \"2.0\"");
  }
  if (id != value.end() && !valid_id(*id)) refuse("an id is a string or an integer");

  Message message;
  const auto method = value.find("method");
  if (method == value.end()) {
    const bool has_result = value.contains("result");
    const bool has_error = value.contains("error");
    // {"id":1,"result":{},"error":{}} has both and is refused; {"id":1} has neither and is refused
    // too.
    if (id == value.end() || has_result == has_error) {
      refuse("a message has a method, or an id with a result or an error");
    }
    message.kind = Message::Kind::response;
    // The id is valid here: an invalid one was refused above.
    message.id = *id;
    return message;
  }
  if (!method->is_string()) refuse("the method must be a string");
  // A method without an id makes a notification.
  message.kind = id == value.end() ? Message::Kind::notification : Message::Kind::request;
  message.id = known_id;
  message.method = method->get<std::string>();
  if (const auto params = value.find("params"); params != value.end()) {
    if (params->is_object()) {
      message.params = *params;
    } else if (message.kind == Message::Kind::request) {
      throw RpcError(INVALID_PARAMS, "Invalid params: params must be an object", known_id);
    }
  }
  return message;
}

Json result_response(const Json& id, Json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json error_response(const Json& id, int code, const std::string& message, const Json& data) {
  Json error = {{"code", code}, {"message", message}};
  // A null `data` leaves the "data" key out.
  if (!data.is_null()) error["data"] = data;
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

Json error_response(const RpcError& error) {
  return error_response(error.id(), error.code(), error.what(), error.data());
}

std::string json_text(Json value) {
  // Non-finite numbers are set to null before writing, since JSON text has no NaN or Infinity.
  json::null_nonfinite(value);
  return json::dump(value, {.compact = true, .ensure_ascii = false});
}

}  // namespace dravik::mcp
