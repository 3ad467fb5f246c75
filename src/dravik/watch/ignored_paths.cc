#include "dravik/watch/ignored_paths.h"

#include <string>

#include "dravik/base/text.h"
#include "dravik/config/config.h"

namespace dravik::watch {
namespace {

bool is_editor_scratch_file(const std::string& name) {
  return text::ends_with(name, ".swp") || text::ends_with(name, ".swo") ||
         text::ends_with(name, ".swx") || text::ends_with(name, "~") ||
         text::starts_with(name, ".#") || name == "4913";
}

}  // namespace

bool should_ignore_path(const std::filesystem::path& path) {
  const auto& ignored_dirs = config::IGNORED_DIRS();
  const std::filesystem::path directories = path.parent_path();
  for (const auto& part : directories) {
    // .git is named on its own: without it every run would trigger the next.
    if (part == ".git" || ignored_dirs.count(part.string())) return true;
  }
  return is_editor_scratch_file(path.filename().string());
}

}  // namespace dravik::watch
