// Classification of one tracked entry from its git mode and path alone; the
// file system is never touched. Pure apart from reading the configured
// IGNORED_DIRS; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravik::declbase::detail {

inline constexpr std::string_view GITLINK_MODE = "160000";
inline constexpr std::string_view SYMLINK_MODE = "120000";

struct Classification {
  bool in_scope = false;
  std::optional<std::string> reason{};    // set when out of scope
  std::optional<std::string> language{};  // in scope: nullopt when no grammar

  bool operator==(const Classification&) const = default;
};

// First rule wins: a gitlink is "submodule", a tracked symlink "symlink", a
// path under an ignored directory "ignored directory"; anything else is in
// scope with language_for_path(path, cpp_headers).
Classification classify(std::string_view mode, std::string_view path, bool cpp_headers = false);

// True when any "/"-separated component of `path`, the file name included,
// is exactly one of the configured IGNORED_DIRS.
bool is_ignored_path(std::string_view path);

}  // namespace dravik::declbase::detail
