// The replies the dashboard writes: JSON objects and frontend files.
//
// A Reply is built whole in memory and sent with its Content-Length, never
// in chunks, so connections stay persistent. The connection adds to every
// reply what forbids framing (X-Frame-Options "DENY" and, unless the reply
// has a policy of its own, which then says it too, the policy
// "frame-ancestors 'none'"), so no page of another origin can show the
// dashboard inside its own. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravik/base/json.h"

namespace dravik::dashboard {

struct Reply {
  int status = 200;
  // Headers in the order they are written; Content-Length is added when
  // the reply is sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The standard reason phrase of `status` ("OK", "Not Found", ...).
std::string_view reason_phrase(int status);

// The JSON text of a reply: members in insertion order, ", " and ": "
// between items, every character outside printable ASCII escaped, floats in
// their shortest round-trip form; NaN and the infinities, which browsers
// refuse, are written as null. Throws ValueError for a value that is not
// JSON (a binary value).
std::string reply_json_text(Json payload);

// A JSON reply with Content-Type "application/json" and no Cache-Control.
// When `payload` cannot be written, the reply is 500 with {"error": the
// writer's message}, and `failure` receives that message (else it is left
// alone).
Reply json_reply(int status, Json payload, std::string* failure = nullptr);

// {"error": message} with `status`.
Reply error_reply(int status, const std::string& message);

// 503 {"error": "too many requests in flight — retry in a moment"} with
// Retry-After: the reply to a request the server cannot take now.
Reply busy_reply();

// A frontend file with the Content-Type of its suffix (".html", ".js",
// ".css"; "application/octet-stream" otherwise), Cache-Control "no-cache"
// and Content-Security-Policy "default-src 'self'; frame-ancestors 'none'".
Reply asset_reply(std::string_view name, std::string bytes);

}  // namespace dravik::dashboard
