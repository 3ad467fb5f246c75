// How dravik shows a commit id to people: its first 12 hex digits, enough
// to tell commits apart in a repository and short enough for one line.
#pragma once

#include <string>
#include <string_view>

namespace dravik::git {

inline std::string short_sha(std::string_view sha) { return std::string(sha.substr(0, 12)); }

}  // namespace dravik::git
