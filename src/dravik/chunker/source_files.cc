#include "dravik/chunker/source_files.h"

#include <algorithm>
#include <system_error>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/chunker/admission.h"
#include "dravik/chunker/languages.h"
#include "dravik/config/config.h"
#include "dravik/git/git.h"

namespace dravik::chunker {
namespace fs = std::filesystem;
namespace {

bool has_chunker_suffix(std::string_view name) {
  const auto suffix = text::path_suffix(name);
  return suffix && std::any_of(LANGUAGES.begin(), LANGUAGES.end(),
                               [&](const auto& entry) { return entry.first == *suffix; });
}

bool is_ignored_dir(const std::string& name) { return config::IGNORED_DIRS().count(name) > 0; }

// Orders "/"-separated paths component by component: with "/" ranked below
// every other byte, a plain byte comparison does exactly that.
bool component_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    return rank(x) < rank(y);
  });
}

bool is_within(const fs::path& root, const fs::path& target) {
  const auto [root_end, _] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return root_end == root.end();
}

// True for a regular file, or a link resolving to a regular file inside
// `canonical_root` (a link leading out of the repository would expose
// outside bytes).
bool is_admissible_file(const fs::directory_entry& entry, const fs::path& canonical_root) {
  std::error_code ec;
  if (!entry.is_regular_file(ec)) return false;
  if (!entry.is_symlink(ec)) return true;
  const fs::path target = fs::canonical(entry.path(), ec);
  return !ec && is_within(canonical_root, target);
}

// True for a directory with a ".git" entry of its own: a submodule or
// another repository inside this one, whose files are not this repository's.
bool is_nested_repository(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(dir / ".git", ec));
}

// Relative paths of the admissible source files below `repo_path`, in no
// particular order. Directories are visited from an explicit stack, so depth
// costs no call stack; links to directories and nested repositories are not
// entered.
std::vector<std::string> walk_candidates(const fs::path& repo_path) {
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(repo_path, ec);
  if (ec) return {};

  std::vector<std::string> found;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    fs::directory_iterator it(dir.empty() ? repo_path : repo_path / dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      if (is_ignored_dir(name)) continue;
      std::string rel = dir.empty() ? name : dir + "/" + name;
      std::error_code type_ec;
      if (entry.symlink_status(type_ec).type() == fs::file_type::directory) {
        if (!is_nested_repository(entry.path())) pending.push_back(std::move(rel));
      } else if (has_chunker_suffix(name) && is_admissible_file(entry, canonical_root)) {
        found.push_back(std::move(rel));
      }
    }
    ec.clear();
  }
  return found;
}

}  // namespace

std::vector<SourceFile> iter_source_files(const fs::path& repo_path,
                                          const std::vector<std::string>& include_prefixes) {
  for (const fs::path& component : repo_path) {
    if (is_ignored_dir(component.string())) return {};
  }
  std::vector<std::string> rel_paths = walk_candidates(repo_path);
  if (rel_paths.empty()) return {};
  std::sort(rel_paths.begin(), rel_paths.end(), component_less);

  std::unordered_set<std::string> unignored;
  try {
    unignored = git::unignored_paths(repo_path);
  } catch (const git::GitError& e) {
    raise_from_current(RuntimeError("cannot tell which source files git ignores in " +
                                    repo_path.string() + " (" + e.what() + ")"));
  }
  std::vector<SourceFile> files;
  files.reserve(rel_paths.size());
  for (std::string& rel : rel_paths) {
    if (!unignored.count(rel) && !detail::force_included(rel, include_prefixes)) continue;
    files.push_back({repo_path / rel, std::move(rel)});
  }
  return files;
}

}  // namespace dravik::chunker
