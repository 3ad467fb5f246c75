// The request target as the dashboard reads it: its path and its query
// string, percent-decoding, and the query parameters by name.
//
// Pure functions and a plain value type; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik::dashboard {

// The path (up to "?" or "#", without the ";" parameters of its last
// segment) and the query (after "?", up to "#"), both still encoded.
struct SplitTarget {
  std::string path;
  std::string query;

  bool operator==(const SplitTarget&) const = default;
};

// Splits an origin-form target ("/a/b?x=1") or an absolute-form one
// ("http://host/a/b?x=1", whose scheme and authority are dropped). nullopt
// when an absolute-form authority is malformed: an unmatched "[" or "]", or
// a bracketed host that is neither an IPv6 nor an IPvFuture address.
std::optional<SplitTarget> split_target(std::string_view target);

// Each "%" with two hexadecimal digits becomes its byte; the bytes are then
// read as UTF-8 with U+FFFD for every invalid sequence. Any other "%", and
// "+", stand for themselves.
std::string percent_decode(std::string_view text);

// Query parameters: each name with its values in order of appearance, names
// in the order they first appear. Parameters without "=" or with an empty
// value are absent.
class QueryMap {
 public:
  QueryMap() = default;
  // Parses a raw query string ("a=1&b=x+y&a=2"): "+" is a blank, then
  // percent-decoding.
  static QueryMap parse(std::string_view query);

  void add(std::string name, std::string value);
  // The values of `name`; nullptr when it is absent.
  const std::vector<std::string>* values(std::string_view name) const;
  // The first value of `name`, or nullopt.
  std::optional<std::string> first(std::string_view name) const;
  const std::vector<std::pair<std::string, std::vector<std::string>>>& entries() const {
    return entries_;
  }

  bool operator==(const QueryMap&) const = default;

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> entries_;
};

}  // namespace dravik::dashboard
