#include "dravik/search/http_exchange.h"

#include <httplib.h>

#include <chrono>
#include <cmath>

#include "dravik/base/text.h"

namespace dravik::search {
namespace {

using Clock = std::chrono::steady_clock;

std::string describe(httplib::Error error) {
  switch (error) {
    case httplib::Error::Connection:
      return "cannot connect";
    case httplib::Error::ConnectionTimeout:
      return "timed out while connecting";
    case httplib::Error::Read:
      return "the connection closed before the answer was complete";
    case httplib::Error::Write:
      return "cannot send the request";
    default:
      return "HTTP client error " + httplib::to_string(error);
  }
}

// Splits "http://host:port/prefix/api" into "http://host:port" and
// "/prefix/api".
std::pair<std::string, std::string> split_origin(const std::string& url) {
  const size_t scheme_end = url.find("://");
  const size_t path_start = url.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
  if (path_start == std::string::npos) return {url, "/"};
  return {url.substr(0, path_start), url.substr(path_start)};
}

httplib::Client make_client(const std::string& origin, double timeout_seconds) {
  httplib::Client client(origin);
  const double whole = std::floor(timeout_seconds);
  const auto seconds = static_cast<time_t>(whole);
  const auto micros = static_cast<time_t>(std::lround((timeout_seconds - whole) * 1e6));
  client.set_connection_timeout(seconds, micros);
  client.set_read_timeout(seconds, micros);
  client.set_write_timeout(seconds, micros);
  client.set_follow_location(false);
  return client;
}

// The answer of an exchange begun at `started`. A read that fails once the
// time-out has passed is the time-out's doing.
HttpAnswer answer_of(const httplib::Result& result, Clock::time_point started,
                     double timeout_seconds, std::string_view method, const std::string& url) {
  if (result) return {result->status, result->body};
  const std::string where = " (" + std::string(method) + " " + url + ")";
  const std::chrono::duration<double> elapsed = Clock::now() - started;
  if (result.error() == httplib::Error::Read && elapsed.count() >= timeout_seconds) {
    throw HttpTimeoutError("no answer within " + seconds_text(timeout_seconds) + " s" + where);
  }
  throw HttpError(describe(result.error()) + where);
}

}  // namespace

HttpAnswer http_get(const std::string& url, double timeout_seconds) {
  const auto [origin, path] = split_origin(url);
  auto client = make_client(origin, timeout_seconds);
  const auto started = Clock::now();
  return answer_of(client.Get(path), started, timeout_seconds, "GET", url);
}

HttpAnswer http_post_json(const std::string& url, const std::string& json_body,
                          double timeout_seconds) {
  const auto [origin, path] = split_origin(url);
  auto client = make_client(origin, timeout_seconds);
  const auto started = Clock::now();
  return answer_of(client.Post(path, json_body, "application/json"), started, timeout_seconds,
                   "POST", url);
}

void raise_for_status(const HttpAnswer& answer, const std::string& url) {
  if (answer.status >= 200 && answer.status <= 299) return;
  throw HttpError("status " + std::to_string(answer.status) + " from " + url);
}

std::string join_url(std::string_view base_url, std::string_view path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url) + std::string(path);
}

std::string seconds_text(double seconds) {
  std::string text = text::float_repr(seconds);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace dravik::search
