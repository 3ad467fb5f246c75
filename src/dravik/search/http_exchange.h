// HTTP requests to a local service over kept connections.
//
// A request goes out on a connection left open by an earlier request to the
// same origin (with the same time-out) when one is idle, else on a new one,
// which is kept for the next request once its answer came (a few idle ones
// per origin). The client (cpp-httplib) reads no proxy settings and follows
// no redirect; the time-out applies to connecting, sending and to each read.
// Thread-safe: a connection serves one request at a time.
#pragma once

#include <string>
#include <string_view>

#include "dravik/base/error.h"

namespace dravik::search {

// A failed exchange (no connection, time-out, broken answer) or, from
// raise_for_status(), an answer with a failure status. The message describes
// the failure and names the method and URL.
DRAVIK_ERROR_KIND(HttpError, Error);
// The exchange's time-out passed before the whole answer arrived: "no
// answer within <seconds> s (<method> <url>)".
DRAVIK_ERROR_KIND(HttpTimeoutError, HttpError);

struct HttpAnswer {
  int status = 0;
  std::string body;  // read in full
};

// GET `url` ("http://host:port[/path]"). Throws HttpTimeoutError when the
// answer takes longer than `timeout_seconds`, HttpError when it cannot be
// had otherwise.
HttpAnswer http_get(const std::string& url, double timeout_seconds);
// POST `json_body` as application/json to `url`; throws as http_get().
HttpAnswer http_post_json(const std::string& url, const std::string& json_body,
                          double timeout_seconds);

// Throws HttpError naming the status and `url` when the status is outside
// 200..299.
void raise_for_status(const HttpAnswer& answer, const std::string& url);

// `base_url` without its trailing slashes, followed by `path` ("/api/x").
std::string join_url(std::string_view base_url, std::string_view path);

// A number of seconds as messages give it: "5", "0.5".
std::string seconds_text(double seconds);

}  // namespace dravik::search
