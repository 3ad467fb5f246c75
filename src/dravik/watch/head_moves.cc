/*
 * Tells which git-directory writes move HEAD and what to watch to see them. HEAD is reread from
 * disk on each test, so a branch switch is followed.
 */
#include "dravik/watch/head_moves.h"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace dravik::watch {
namespace {

namespace fs = std::filesystem;

// The ref HEAD names ("refs/heads/main"), or "" for a detached or unreadable
// HEAD.
std::string symbolic_ref(const fs::path& head) {
  // E.g. `ref: refs/heads/main\r` gives refs/heads/main. A detached HEAD's first line lacks the
  // prefix and gives "".
  std::ifstream in(head);
  std::string line;
  if (!std::getline(in, line)) return "";
  constexpr std::string_view prefix = "ref: ";
  if (!line.starts_with(prefix)) return "";
  line.erase(0, prefix.size());
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

// Normalized once, so moves_head can compare paths lexically.
HeadRefs::HeadRefs(fs::path git_dir, fs::path common_dir)
    : git_dir_(std::move(git_dir).lexically_normal()),
      common_dir_(std::move(common_dir).lexically_normal()) {}

bool HeadRefs::moves_head(const fs::path& path) const {
  const fs::path written = path.lexically_normal();
  if (written == git_dir_ / "HEAD" || written == common_dir_ / "packed-refs") return true;
  const std::string ref = symbolic_ref(git_dir_ / "HEAD");
  // Only a branch ref is followed; an empty or other ref never matches.
  return ref.starts_with("refs/heads/") && written == (common_dir_ / ref).lexically_normal();
}

std::vector<HeadRefs::Watched> HeadRefs::directories() const {
  std::vector<Watched> watched;
  std::error_code error;
  for (const fs::path& dir : {git_dir_, common_dir_}) {
    // Outside linked worktrees both directories are the same and are listed once.
    if (!watched.empty() && dir == watched.front().directory) continue;
    if (fs::is_directory(dir, error)) watched.push_back({dir, false});
  }
  if (fs::is_directory(common_dir_ / "refs" / "heads", error)) {
    watched.push_back({common_dir_ / "refs" / "heads", true});
  }
  return watched;
}

}  // namespace dravik::watch
