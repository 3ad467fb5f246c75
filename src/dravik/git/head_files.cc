#include "dravik/git/head_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace dravik::git {
namespace {

namespace fs = std::filesystem;

// The first line of a small file without its line break; nullopt when it
// cannot be read.
std::optional<std::string> first_line(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

// An object id as git writes one: 40 (SHA-1) or 64 (SHA-256) lower-case hex
// digits.
bool is_object_id(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A path that a file of the repository gives, relative to `base`.
fs::path named_path(const fs::path& base, std::string_view text) {
  const fs::path path(text);
  return path.is_absolute() ? path : base / path;
}

std::optional<fs::path> git_dir_of(const fs::path& work_tree) {
  const fs::path dot_git = work_tree / ".git";
  std::error_code error;
  if (fs::is_directory(dot_git, error)) return dot_git;
  if (!fs::is_regular_file(dot_git, error)) return std::nullopt;
  const std::optional<std::string> line = first_line(dot_git);
  constexpr std::string_view kPrefix = "gitdir: ";
  if (!line || !line->starts_with(kPrefix)) return std::nullopt;
  return named_path(work_tree, std::string_view(*line).substr(kPrefix.size()));
}

// The object id packed-refs in `common_dir` gives `ref`.
std::optional<std::string> packed_ref(const fs::path& common_dir, const std::string& ref) {
  std::ifstream in(common_dir / "packed-refs", std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (line.ends_with('\r')) line.pop_back();
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || std::string_view(line).substr(space + 1) != ref) continue;
    const std::string id = line.substr(0, space);
    return is_object_id(id) ? std::optional<std::string>(id) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> head_from_files(const fs::path& work_tree) {
  if (std::getenv("GIT_DIR") != nullptr || std::getenv("GIT_COMMON_DIR") != nullptr) {
    return std::nullopt;
  }
  const std::optional<fs::path> git_dir = git_dir_of(work_tree);
  if (!git_dir) return std::nullopt;
  const std::optional<std::string> head = first_line(*git_dir / "HEAD");
  if (!head) return std::nullopt;
  if (is_object_id(*head)) return head;  // detached

  constexpr std::string_view kSymbolic = "ref: ";
  if (!head->starts_with(std::string(kSymbolic) + "refs/heads/")) return std::nullopt;
  const std::string ref = head->substr(kSymbolic.size());
  if (ref.find("..") != std::string::npos) return std::nullopt;
  fs::path common_dir = *git_dir;
  if (const std::optional<std::string> common = first_line(*git_dir / "commondir")) {
    common_dir = named_path(*git_dir, *common);
  }
  std::error_code error;
  const fs::path loose = common_dir / ref;
  if (fs::exists(loose, error)) {
    // A loose ref wins over its packed copy, as git reads them.
    std::optional<std::string> id = first_line(loose);
    return id && is_object_id(*id) ? id : std::nullopt;
  }
  if (error) return std::nullopt;
  return packed_ref(common_dir, ref);
}

}  // namespace dravik::git
