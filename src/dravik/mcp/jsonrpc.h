// JSON-RPC 2.0 framing of the agent protocol: reading one incoming message,
// and the texts of the messages the server sends.
//
// A message is one JSON object: a request (a method and an id), a
// notification (a method, no id) or a response (an id and a result or an
// error). Ids are strings or integers, never null. A batch (an array of
// messages) is read element by element by its caller; only one revision
// takes them (protocol_version.h). Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "dravik/base/error.h"
#include "dravik/base/json.h"

namespace dravik::mcp {

// The error codes of JSON-RPC 2.0 that the protocol uses.
inline constexpr int PARSE_ERROR = -32700;
inline constexpr int INVALID_REQUEST = -32600;
inline constexpr int METHOD_NOT_FOUND = -32601;
inline constexpr int INVALID_PARAMS = -32602;
inline constexpr int INTERNAL_ERROR = -32603;
// A request the server did not run because one of its limits was reached
// (a batch too long, a batch reply too large, too many requests at once);
// the message says which and what to do.
inline constexpr int LIMIT_REACHED = -32001;
// The protocol's own codes: an HTTP request whose headers disagree with its
// body, and a request in a revision the server does not speak.
inline constexpr int HEADER_MISMATCH = -32020;
inline constexpr int UNSUPPORTED_PROTOCOL_VERSION = -32022;

// Objects and arrays nested deeper than this are refused as a parse error.
inline constexpr int MAX_MESSAGE_DEPTH = 64;

// A message that cannot be handled, with what its error response carries:
// the code, the message (what()), the id (null when the message's id could
// not be read) and the error's data (null for none).
class RpcError : public Error {
 public:
  RpcError(int code, const std::string& message, Json id = nullptr, Json data = nullptr)
      : Error(message), code_(code), id_(std::move(id)), data_(std::move(data)) {}
  const char* kind() const noexcept override { return "RpcError"; }
  int code() const noexcept { return code_; }
  const Json& id() const noexcept { return id_; }
  const Json& data() const noexcept { return data_; }

 private:
  int code_;
  Json id_;
  Json data_;
};

struct Message {
  enum class Kind { request, notification, response };
  Kind kind = Kind::request;
  Json id = nullptr;      // a request's or a response's id; null for a notification
  std::string method;     // "" for a response
  Json params = nullptr;  // the params object, or null when absent
};

// Parses the JSON text (UTF-8) of one message or batch. Throws RpcError
// PARSE_ERROR for text that is not JSON (or nests deeper than
// MAX_MESSAGE_DEPTH).
Json parse_json(std::string_view text);
// Reads one message from a parsed value. Throws RpcError: INVALID_REQUEST
// for a batch and for a value that is no message ("jsonrpc" other than
// "2.0", a method that is no string, an id that is null or neither string
// nor integer, a response without exactly one of result and error),
// INVALID_PARAMS for a request whose params are not an object (a
// notification's are dropped: nothing answers a notification). The error
// carries the message's id when it has a valid one.
Message message_from_json(const Json& value);
// message_from_json(parse_json(text)).
Message read_message(std::string_view text);

// {"jsonrpc": "2.0", "id": id, "result": result}.
Json result_response(const Json& id, Json result);
// {"jsonrpc": "2.0", "id": id, "error": {"code": code, "message": message}},
// with "data" in the error unless `data` is null.
Json error_response(const Json& id, int code, const std::string& message,
                    const Json& data = nullptr);
Json error_response(const RpcError& error);

// The text of an outgoing message (and of a tool's answer inside one):
// compact JSON on one line (no line break inside), UTF-8, non-finite
// numbers written as null.
std::string json_text(Json value);

}  // namespace dravik::mcp
