#include "dravik/search/http_exchange.h"

#include <httplib.h>

#include <cmath>

namespace dravik::search {
namespace {

std::string describe(httplib::Error error) {
  switch (error) {
    case httplib::Error::Connection:
      return "cannot connect";
    case httplib::Error::ConnectionTimeout:
      return "timed out while connecting";
    case httplib::Error::Read:
      return "no complete answer (read failed or timed out)";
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

HttpAnswer answer_of(const httplib::Result& result, std::string_view method,
                     const std::string& url) {
  if (!result) {
    throw HttpError(describe(result.error()) + " (" + std::string(method) + " " + url + ")");
  }
  return {result->status, result->body};
}

}  // namespace

HttpAnswer http_get(const std::string& url, double timeout_seconds) {
  const auto [origin, path] = split_origin(url);
  auto client = make_client(origin, timeout_seconds);
  return answer_of(client.Get(path), "GET", url);
}

HttpAnswer http_post_json(const std::string& url, const std::string& json_body,
                          double timeout_seconds) {
  const auto [origin, path] = split_origin(url);
  auto client = make_client(origin, timeout_seconds);
  return answer_of(client.Post(path, json_body, "application/json"), "POST", url);
}

void raise_for_status(const HttpAnswer& answer, const std::string& url) {
  if (answer.status >= 200 && answer.status <= 299) return;
  throw HttpError("status " + std::to_string(answer.status) + " from " + url);
}

std::string join_url(std::string_view base_url, std::string_view path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url) + std::string(path);
}

}  // namespace dravik::search
