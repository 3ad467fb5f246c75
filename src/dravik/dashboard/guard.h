// The Host, Origin and Sec-Fetch-Site guard: the dashboard's only access
// control.
//
// The server listens on 127.0.0.1 only; the guard refuses requests that
// reach it under another host name (DNS rebinding), and requests that a
// page of any other origin sends: every POST and every request to the API
// (a GET can start costly searches and tools too). Pure functions;
// thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dravik::dashboard {

// What the guard reads of one request.
struct GuardedRequest {
  std::string_view method;
  // The request reaches the API (or another endpoint that pages script),
  // not a frontend file.
  bool reaches_api = false;
  std::optional<std::string> host;            // the first Host header, if sent
  std::optional<std::string> origin;          // the Origin header, if sent
  std::optional<std::string> sec_fetch_site;  // the Sec-Fetch-Site header, if sent
  std::size_t host_count = 0;                 // how many Host headers were sent
};

// nullopt when the request may go on, otherwise the message of its 403
// reply, from the first rule that fails:
// - one Host header at most, else "forbidden Host: 2 Host headers" (with
//   their count);
// - the Host header's host (the text before its first ":") must be exactly
//   "127.0.0.1" or "localhost", else "forbidden Host " and the quoted host
//   ('' without a header);
// - a POST or a request that reaches the API, when it has an Origin header,
//   must come from "http://127.0.0.1:<port>" or "http://localhost:<port>"
//   with `bound_port` as the port (scheme and host compared without regard
//   to case), else "forbidden Origin " and the quoted header value;
// - a request that reaches the API must not say Sec-Fetch-Site "cross-site"
//   or "same-site" (a page of another site or of another port sent it),
//   else "forbidden Sec-Fetch-Site " and the quoted header value. The
//   page's own requests say "same-origin", a typed URL "none".
// A GET of a frontend file passes with any Origin and Sec-Fetch-Site: a
// link from elsewhere may open the dashboard.
std::optional<std::string> guard_refusal(const GuardedRequest& request, int bound_port);

}  // namespace dravik::dashboard
