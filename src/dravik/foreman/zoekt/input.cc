#include "dravik/foreman/zoekt/input.h"

#include <vector>

#include "dravik/base/text.h"
#include "dravik/declbase/source_file.h"
#include "dravik/git/git.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

namespace {

// The plain configuration of a view: no extension, nothing zoekt could
// refuse.
constexpr char VIEW_CONFIG[] = "[core]\n\trepositoryformatversion = 0\n\tbare = true\n";

ZoektInput make_view(const fs::path& view, const fs::path& repo_path, const std::string& commit,
                     const std::optional<std::string>& also) {
  fs::create_directory(view);
  fs::create_directory(view / "refs");
  fs::create_directories(view / "objects" / "pack");
  declbase::detail::write_file_bytes(view / "config", VIEW_CONFIG);
  // A detached HEAD at the commit: the view indexes it however the
  // repository's HEAD moves meanwhile.
  declbase::detail::write_file_bytes(view / "HEAD", commit + "\n");
  std::vector<std::string> commits = {commit};
  if (also && *also != commit) commits.push_back(*also);
  return {view, git::pack_commit_trees(repo_path, commits, view / "objects" / "pack")};
}

}  // namespace

ZoektInput zoekt_input(const fs::path& dir, const fs::path& repo_path, const std::string& slug,
                       const std::string& commit, const std::optional<std::string>& also) {
  // zoekt drops one ".git" from the end of the name.
  const fs::path named = dir / (text::ends_with(slug, ".git") ? slug + ".git" : slug);
  if (!git::format_extensions(repo_path).empty()) {
    return make_view(named, repo_path, commit, also);
  }
  fs::create_directory_symlink(fs::absolute(repo_path), named);
  return {named, {}};
}

}  // namespace dravik::foreman
