/*
 * Builds the Reply values the dashboard sends. JSON bodies are serialized with non-finite numbers
 * nulled, and a serialization failure becomes a 500. Asset replies get their content type from the
 * name's suffix, plus fixed caching and security headers.
 */
#include "dravik/dashboard/reply.h"

#include "dravik/base/error.h"

namespace dravik::dashboard {
namespace {

std::string_view content_type(std::string_view name) {
  // Suffix runs from the last dot, so "app.min.js" matches ".js". A name without a dot is compared
  // whole, so "README" gets application/octet-stream.
  size_t dot = name.rfind('.');
  std::string_view suffix = dot == std::string_view::npos ? name : name.substr(dot);
  if (suffix == ".html") return "text/html; charset=utf-8";
  if (suffix == ".js") return "text/javascript; charset=utf-8";
  if (suffix == ".css") return "text/css; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace

// Any status not listed maps to "Unknown".
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Unknown";
  }
}

std::string reply_json_text(Json payload) {
  // NaN and infinities are turned to null first, since JSON has no literal for them.
  json::null_nonfinite(payload);
  return json::dump(payload);
}

Reply json_reply(int status, Json payload, std::string* failure) {
  Reply reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = {}};
  try {
    reply.body = reply_json_text(std::move(payload));
  } catch (const std::exception& e) {
    // `failure` receives the message only when the caller passed one. The 500 body is serialized
    // again from just the message.
    if (failure) *failure = e.what();
    reply.status = 500;
    reply.body = reply_json_text(Json{{"error", e.what()}});
  }
  return reply;
}

Reply error_reply(int status, const std::string& message) {
  return json_reply(status, Json{{"error", message}});
}

Reply busy_reply() {
  Reply reply = error_reply(503, "too many requests in flight — retry in a moment");
  // Retry-After asks the client to wait one second.
  reply.headers.emplace_back("Retry-After", "1");
  return reply;
}

Reply asset_reply(std::string_view name, std::string bytes) {
  return Reply{
      .status = 200,
      .headers = {{"Content-Type", std::string(content_type(name))},
                  {"Cache-Control", "no-cache"},
                  {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"}},
      .body = std::move(bytes)};
}

}  // namespace dravik::dashboard
