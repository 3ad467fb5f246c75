/*
 * Classifies a tracked entry by its git mode and path alone. Gitlinks and symlinks are checked
 * first, then any path component that is an ignored directory; every other entry is in scope, with
 * a language chosen from its path.
 */
#include "dravik/declbase/classify.h"

#include "dravik/config/config.h"
#include "dravik/syntax/languages.h"

namespace dravik::declbase::detail {

bool is_ignored_path(std::string_view path) {
  const auto& ignored = config::IGNORED_DIRS();
  while (true) {
    std::size_t slash = path.find('/');
    // With no slash left, substr(0, npos) is the rest of the path, so the file name is tested too;
    // with "build" ignored, "build/x.c" matches at its first component.
    if (ignored.contains(std::string(path.substr(0, slash)))) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

Classification classify(std::string_view mode, std::string_view path, bool cpp_headers) {
  if (mode == GITLINK_MODE) return {false, "submodule", std::nullopt};
  if (mode == SYMLINK_MODE) return {false, "symlink", std::nullopt};
  if (is_ignored_path(path)) return {false, "ignored directory", std::nullopt};
  return {true, std::nullopt, syntax::language_for_path(path, cpp_headers)};
}

}  // namespace dravik::declbase::detail
