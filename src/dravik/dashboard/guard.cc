/*
 * Decides on a request's Host, Origin and Sec-Fetch-Site headers whether it may go on, and returns
 * the 403 message of the first rule broken. Host must name one of two loopback names, and
 * same_origin splits an Origin into scheme, host and port to compare with the bound port.
 */
#include "dravik/dashboard/guard.h"

#include <algorithm>
#include <charconv>

#include "dravik/base/text.h"

namespace dravik::dashboard {
namespace {

bool allowed_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost"; }

// True when `origin` is "http://" + allowed host + ":" + bound_port, with
// nothing before or after (the port may be left out only for port 80).
bool same_origin(std::string_view origin, int bound_port) {
  constexpr std::string_view kScheme = "http://";
  if (origin.size() < kScheme.size() ||
      text::ascii_lower(origin.substr(0, kScheme.size())) != kScheme) {
    return false;
  }
  std::string_view authority = origin.substr(kScheme.size());
  size_t colon = authority.find(':');
  std::string host = text::ascii_lower(authority.substr(0, colon));
  if (!allowed_host(host)) return false;
  // Without a port, only a server bound to 80, http's default port, matches.
  if (colon == std::string_view::npos) return bound_port == 80;
  std::string_view digits = authority.substr(colon + 1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  long port = -1;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  return error == std::errc() && end == digits.data() + digits.size() && port == bound_port;
}

}  // namespace

std::optional<std::string> guard_refusal(const GuardedRequest& request, int bound_port) {
  if (request.host_count > 1) {
    return "forbidden Host: " + std::to_string(request.host_count) + " Host headers";
  }
  const std::optional<std::string>& host = request.host;
  // The Host's port is dropped before comparing: "localhost:9000" gives "localhost", and a missing
  // header gives the empty name, which is refused.
  std::string host_name = host ? host->substr(0, host->find(':')) : std::string();
  if (!allowed_host(host_name)) return "forbidden Host " + text::quoted(host_name);
  // A POST has its Origin checked even when it targets a frontend file.
  const bool scripted = request.method == "POST" || request.reaches_api;
  if (scripted && request.origin && !same_origin(*request.origin, bound_port)) {
    return "forbidden Origin " + text::quoted(*request.origin);
  }
  if (request.reaches_api && request.sec_fetch_site) {
    const std::string site = text::ascii_lower(*request.sec_fetch_site);
    if (site == "cross-site" || site == "same-site") {
      return "forbidden Sec-Fetch-Site " + text::quoted(*request.sec_fetch_site);
    }
  }
  return std::nullopt;
}

}  // namespace dravik::dashboard
