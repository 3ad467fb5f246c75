/*
 * Reads request targets for the dashboard. split_target drops an absolute-form scheme and
 * authority, which authority_is_wellformed must accept first, then cuts out the path and the
 * query. percent_decode turns each %XX into its byte and reads the result as UTF-8.
 * QueryMap::parse splits a query on '&', applies plus_to_blank and then percent_decode to each
 * name and value, and stores them through add as name/values pairs in first-appearance order.
 * Lookups are linear scans.
 */
#include "dravik/dashboard/target.h"

#include <arpa/inet.h>

#include <algorithm>

#include "dravik/base/text.h"

namespace dravik::dashboard {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  // OR-ing 0x20 lowercases an ASCII letter, so 'F' becomes 'f' and gives 15. REQUIRES: `c` is a
  // hex digit.
  return (c | 0x20) - 'a' + 10;
}

// The length of a URI scheme followed by "://" at the start of `target`,
// "://" included; 0 when there is none.
size_t absolute_prefix(std::string_view target) {
  if (target.empty() || !is_alpha(target[0])) return 0;
  size_t i = 1;
  while (i < target.size() && (is_alpha(target[i]) || is_digit(target[i]) || target[i] == '+' ||
                               target[i] == '-' || target[i] == '.')) {
    ++i;
  }
  // "mailto:x" has no "://" and gives 0, so the whole target is split as a path.
  return target.substr(i).starts_with("://") ? i + 3 : 0;
}

// IPvFuture of RFC 3986: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" ).
bool is_ipvfuture(std::string_view host) {
  if (host.size() < 4 || (host[0] != 'v' && host[0] != 'V')) return false;
  size_t dot = host.find('.', 1);
  // dot == 1 means no hex digits, so "v.x" is refused.
  if (dot == std::string_view::npos || dot == 1) return false;
  if (!std::all_of(host.begin() + 1, host.begin() + dot, is_hex)) return false;
  std::string_view rest = host.substr(dot + 1);
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:";
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
    return is_alpha(c) || is_digit(c) || kAllowed.find(c) != std::string_view::npos;
  });
}

bool is_ipv6(std::string_view host) {
  // For "fe80::1%eth0" only "fe80::1" is checked: inet_pton does not take the zone, and the zone
  // itself goes unchecked.
  std::string address(host.substr(0, host.find('%')));  // a zone id may follow
  unsigned char buffer[16];
  return inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

bool authority_is_wellformed(std::string_view authority) {
  bool open = authority.find('[') != std::string_view::npos;
  bool close = authority.find(']') != std::string_view::npos;
  // The bracket test spans the whole authority, userinfo included.
  if (open != close) return false;
  // The last '@' ends the userinfo, so an '@' inside the userinfo does not cut the host early.
  size_t at = authority.rfind('@');
  std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  size_t bracket = host_port.find('[');
  if (bracket == std::string_view::npos) return true;
  // A bracket must open the host: "h[::1]" is refused.
  if (bracket != 0) return false;
  size_t end = host_port.find(']');
  if (end == std::string_view::npos) return false;
  std::string_view host = host_port.substr(1, end - 1);
  std::string_view after = host_port.substr(end + 1);
  // Only a port may follow the bracket: "[::1]x" is refused.
  if (!after.empty() && after[0] != ':') return false;
  return is_ipvfuture(host) || is_ipv6(host);
}

std::string plus_to_blank(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '+', ' ');
  return out;
}

}  // namespace

std::optional<SplitTarget> split_target(std::string_view target) {
  std::string_view rest = target;
  if (!target.starts_with('/')) {
    if (size_t prefix = absolute_prefix(target)) {
      rest = target.substr(prefix);
      size_t end = rest.find_first_of("/?#");
      if (!authority_is_wellformed(rest.substr(0, end))) return std::nullopt;
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
  }
  SplitTarget split;
  size_t path_end = rest.find_first_of("?#");
  std::string_view path = rest.substr(0, path_end);
  // When '#' comes before any '?', there is no query.
  if (path_end != std::string_view::npos && rest[path_end] == '?') {
    std::string_view query = rest.substr(path_end + 1);
    split.query = std::string(query.substr(0, query.find('#')));
  }
  size_t last_segment = path.rfind('/');
  last_segment = last_segment == std::string_view::npos ? 0 : last_segment + 1;
  // Only the last segment loses its parameters. For "/a;x/b;y" the last '/' is at 4, the search
  // starts at 5 and finds ';' at 6, giving "/a;x/b".
  size_t semicolon = path.find(';', last_segment);
  split.path = std::string(path.substr(0, semicolon));
  return split;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present: a trailing "%4" stays literal, while "%41" (i = 0, 2 < 3)
    // becomes 'A'.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  // Decoding all bytes first lets an escaped multi-byte sequence such as "%C3%A9" form one
  // character.
  return text::decode_utf8_replace(bytes);
}

QueryMap QueryMap::parse(std::string_view query) {
  QueryMap map;
  size_t start = 0;
  // The `<=` visits the empty piece after a trailing '&', and the single empty piece of an empty
  // query; both are then dropped.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    start = end + 1;
    size_t equals = piece.find('=');
    // "a" and "a=" are dropped, while "=x" is kept under an empty name.
    if (equals == std::string_view::npos || equals + 1 == piece.size()) continue;
    // '+' becomes a blank before decoding, so "x+y%2B" gives "x y+".
    map.add(percent_decode(plus_to_blank(piece.substr(0, equals))),
            percent_decode(plus_to_blank(piece.substr(equals + 1))));
  }
  return map;
}

void QueryMap::add(std::string name, std::string value) {
  // Names are compared after decoding, so "a" and "%61" merge into one entry.
  for (auto& [key, values] : entries_) {
    if (key == name) {
      values.push_back(std::move(value));
      return;
    }
  }
  entries_.emplace_back(std::move(name), std::vector<std::string>{std::move(value)});
}

const std::vector<std::string>* QueryMap::values(std::string_view name) const {
  for (const auto& [key, values] : entries_) {
    if (key == name) return &values;
  }
  return nullptr;
}

std::optional<std::string> QueryMap::first(std::string_view name) const {
  const auto* found = values(name);
  if (!found || found->empty()) return std::nullopt;
  return found->front();
}

}  // namespace dravik::dashboard
