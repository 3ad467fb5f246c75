/*
 * Checks a path taken from outside against a repository root. A text check first refuses the path
 * as written; then root and target are both resolved by canonical_or_lexical, compared component
 * by component, and the target is returned relative to the resolved root.
 */
#include "dravik/server/repo_path.h"

#include <algorithm>

namespace dravik::server {
namespace {

namespace fs = std::filesystem;

// Splits on '/' and refuses when any component is exactly ".."; empty components and names such as
// "..." pass. For "a/../b" the second component is "..", so the path is refused.
bool is_plain_relative(const std::string& rel) {
  if (rel.empty() || rel[0] == '/' || rel.find('\0') != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t slash = rel.find('/', start);
    if (rel.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") ==
        0) {
      return false;
    }
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// True when `root` is `target` or one of its ancestors, component by
// component.
bool contains(const fs::path& root, const fs::path& target) {
  // std::mismatch stops at the first differing component, and the target counts as inside only
  // when that point is the end of root.
  auto [root_end, target_at] =
      std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return root_end == root.end();
}

}  // namespace

fs::path canonical_or_lexical(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return path.lexically_normal();
  fs::path canonical = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

ConfinedPath confine_to_repo(const fs::path& repo_root, const std::string& rel) {
  ConfinedPath confined;
  if (!is_plain_relative(rel)) return confined;
  confined.root = canonical_or_lexical(repo_root);
  const fs::path target = canonical_or_lexical(confined.root / rel);
  if (!contains(confined.root, target)) {
    confined.verdict = PathVerdict::escapes;
    return confined;
  }
  confined.verdict = PathVerdict::inside;
  confined.relative = target.lexically_relative(confined.root);
  if (confined.relative.empty()) confined.relative = ".";
  return confined;
}

}  // namespace dravik::server
