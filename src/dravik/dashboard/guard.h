// The Host and Origin guard: the dashboard's only access control.
//
// The server listens on 127.0.0.1 only; the guard refuses requests that
// reach it under another host name (DNS rebinding) and POST requests sent
// by a page of any other origin, another local web server included. Pure
// functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravik::dashboard {

// nullopt when the request may go on, otherwise the message of its 403
// reply:
// - the Host header's host (the text before its first ":") must be exactly
//   "127.0.0.1" or "localhost", else "forbidden Host " and the quoted host
//   ('' without a header);
// - a POST with an Origin header must come from "http://127.0.0.1:<port>"
//   or "http://localhost:<port>" with `bound_port` as the port (scheme and
//   host compared without regard to case), else "forbidden Origin " and the
//   quoted header value. A POST without Origin, and any GET, pass.
std::optional<std::string> guard_refusal(std::string_view method,
                                         const std::optional<std::string>& host,
                                         const std::optional<std::string>& origin, int bound_port);

}  // namespace dravik::dashboard
