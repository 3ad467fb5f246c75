#include "dravik/declbase/safe_path.h"

#include <algorithm>

#include "dravik/base/text.h"
#include "dravik/declbase/errors.h"

namespace dravik::declbase::detail {

namespace fs = std::filesystem;

namespace {

// True when `inner` equals `outer` or lies beneath it, component by
// component. Both are absolute and normalised.
bool is_within(const fs::path& outer, const fs::path& inner) {
  auto [outer_end, inner_end] =
      std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  // A trailing empty component of a path ending in "/" does not count.
  return outer_end == outer.end() || (std::next(outer_end) == outer.end() && outer_end->empty());
}

}  // namespace

fs::path resolve_safe(const fs::path& repo_path, std::string_view rel_path) {
  fs::path candidate = repo_path / fs::path(rel_path);
  fs::path root = fs::weakly_canonical(fs::absolute(repo_path));
  fs::path parent = fs::weakly_canonical(fs::absolute(candidate).parent_path());
  if (!is_within(root, parent)) {
    throw SourceCaptureError("tracked path escapes repository: " + text::quoted(rel_path));
  }
  return candidate;
}

}  // namespace dravik::declbase::detail
