#include "dravik/search/http_exchange.h"

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

std::unique_ptr<httplib::Client> make_client(const std::string& origin, double timeout_seconds) {
  auto client = std::make_unique<httplib::Client>(origin);
  const double whole = std::floor(timeout_seconds);
  const auto seconds = static_cast<time_t>(whole);
  const auto micros = static_cast<time_t>(std::lround((timeout_seconds - whole) * 1e6));
  client->set_connection_timeout(seconds, micros);
  client->set_read_timeout(seconds, micros);
  client->set_write_timeout(seconds, micros);
  client->set_follow_location(false);
  client->set_keep_alive(true);
  // A request goes out in several writes; on a kept connection Nagle's rule
  // would hold the later ones for the server's delayed acknowledgement.
  client->set_tcp_nodelay(true);
  return client;
}

// Idle clients with their connections still open, by origin and time-out;
// a client serves one exchange at a time and goes back here after an
// exchange that succeeded.
constexpr std::size_t kIdleClientsPerKey = 4;
std::mutex idle_mutex;
std::map<std::string, std::vector<std::unique_ptr<httplib::Client>>> idle_clients;

std::string pool_key(const std::string& origin, double timeout_seconds) {
  return origin + " " + seconds_text(timeout_seconds);
}

std::unique_ptr<httplib::Client> take_idle(const std::string& key) {
  std::lock_guard lock(idle_mutex);
  auto found = idle_clients.find(key);
  if (found == idle_clients.end() || found->second.empty()) return nullptr;
  std::unique_ptr<httplib::Client> client = std::move(found->second.back());
  found->second.pop_back();
  return client;
}

void give_back(const std::string& key, std::unique_ptr<httplib::Client> client) {
  std::lock_guard lock(idle_mutex);
  auto& idle = idle_clients[key];
  if (idle.size() < kIdleClientsPerKey) idle.push_back(std::move(client));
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

// Runs `send` on a client for `url`'s origin: an idle one whose connection
// is still open when there is one, else a new one. A kept connection that
// the server closed as the request went out fails before the time-out; the
// request is then sent again, once, on a new connection.
template <class Send>
HttpAnswer exchange(const std::string& url, double timeout_seconds, std::string_view method,
                    Send&& send) {
  const auto [origin, path] = split_origin(url);
  const std::string key = pool_key(origin, timeout_seconds);
  std::unique_ptr<httplib::Client> kept = take_idle(key);
  if (kept) {
    const auto started = Clock::now();
    httplib::Result result = send(*kept, path);
    const bool closed_under_us =
        !result &&
        (result.error() == httplib::Error::Read || result.error() == httplib::Error::Write) &&
        Clock::now() - started < std::chrono::duration<double>(timeout_seconds);
    if (!closed_under_us) {
      HttpAnswer answer = answer_of(result, started, timeout_seconds, method, url);
      give_back(key, std::move(kept));
      return answer;
    }
  }
  std::unique_ptr<httplib::Client> client = make_client(origin, timeout_seconds);
  const auto started = Clock::now();
  HttpAnswer answer = answer_of(send(*client, path), started, timeout_seconds, method, url);
  give_back(key, std::move(client));
  return answer;
}

}  // namespace

HttpAnswer http_get(const std::string& url, double timeout_seconds) {
  return exchange(
      url, timeout_seconds, "GET",
      [](httplib::Client& client, const std::string& path) { return client.Get(path); });
}

HttpAnswer http_post_json(const std::string& url, const std::string& json_body,
                          double timeout_seconds) {
  return exchange(url, timeout_seconds, "POST",
                  [&](httplib::Client& client, const std::string& path) {
                    return client.Post(path, json_body, "application/json");
                  });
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
