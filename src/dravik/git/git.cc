#include "dravik/git/git.h"

#include <algorithm>
#include <optional>

#include "dravik/base/process.h"
#include "dravik/base/text.h"

namespace dravik::git {
namespace {

// The non-empty NUL-separated records of `output`.
std::vector<std::string_view> split_nul(std::string_view output) {
  std::vector<std::string_view> records;
  while (!output.empty()) {
    const std::size_t end = std::min(output.find('\0'), output.size());
    if (end > 0) records.push_back(output.substr(0, end));
    output.remove_prefix(std::min(end + 1, output.size()));
  }
  return records;
}

// git's standard output, given `input` on its standard input; GitError
// "<label>: <stderr>" on a non-zero exit.
std::string query(const std::filesystem::path& repo, const std::vector<std::string>& args,
                  const std::string& label, std::optional<std::string> input = std::nullopt) {
  process::RunOptions options;
  options.stdin_data = std::move(input);
  process::ProcessResult result = process::run(command(repo, args), options);
  if (result.exit_code != 0) {
    throw GitError(label + ": " + text::strip(process::decode_output(result.stderr_data)));
  }
  return result.stdout_data;
}

}  // namespace

std::vector<std::string> command(const std::filesystem::path& repo,
                                 const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git", "-C", repo.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool check_work_tree(const std::filesystem::path& repo) {
  return text::strip(process::decode_output(query(repo, {"rev-parse", "--is-inside-work-tree"},
                                                  "git rev-parse --is-inside-work-tree"))) ==
         "true";
}

std::string head(const std::filesystem::path& repo) {
  return text::strip(
      process::decode_output(query(repo, {"rev-parse", "HEAD"}, "git rev-parse HEAD")));
}

std::filesystem::path git_dir(const std::filesystem::path& repo) {
  return text::strip(process::decode_output(
      query(repo, {"rev-parse", "--absolute-git-dir"}, "git rev-parse --absolute-git-dir")));
}

std::filesystem::path common_dir(const std::filesystem::path& repo) {
  return text::strip(process::decode_output(
      query(repo, {"rev-parse", "--path-format=absolute", "--git-common-dir"},
            "git rev-parse --git-common-dir")));
}

std::filesystem::path toplevel(const std::filesystem::path& repo) {
  return text::strip(process::decode_output(
      query(repo, {"rev-parse", "--show-toplevel"}, "git rev-parse --show-toplevel")));
}

std::vector<std::string> paths_differing_from_head(const std::filesystem::path& repo) {
  const std::string listing = process::decode_output(
      query(repo,
            {"diff", "HEAD", "--name-only", "-z", "--no-renames", "--no-ext-diff", "--no-textconv",
             "--ignore-submodules=all", "--"},
            "git diff HEAD"));
  std::vector<std::string> paths;
  for (std::string_view record : split_nul(listing)) paths.emplace_back(record);
  return paths;
}

std::vector<std::string> tracked_paths(const std::filesystem::path& repo) {
  const std::string listing =
      process::decode_output(query(repo, {"ls-files", "-z"}, "git ls-files"));
  std::vector<std::string> paths;
  for (std::string_view record : split_nul(listing)) paths.emplace_back(record);
  return paths;
}

std::string stage_listing(const std::filesystem::path& repo) {
  return query(repo, {"ls-files", "--stage", "-z"}, "git ls-files --stage");
}

std::vector<std::string> modified_paths(const std::filesystem::path& repo) {
  const std::string listing = query(repo, {"diff-files", "--name-only", "-z"}, "git diff-files");
  std::vector<std::string> paths;
  for (std::string_view record : split_nul(listing)) paths.emplace_back(record);
  return paths;
}

UncheckedPaths unchecked_paths(const std::filesystem::path& repo) {
  const std::string listing = query(repo, {"ls-files", "-v", "-z"}, "git ls-files -v");
  UncheckedPaths paths;
  for (std::string_view record : split_nul(listing)) {
    // "<tag> <path>": a lower-case tag marks assume-unchanged, "S" (or "s")
    // skip-worktree.
    if (record.size() < 3 || record[1] != ' ') continue;
    const char tag = record[0];
    const std::string path(record.substr(2));
    if (tag == 'S' || tag == 's') {
      paths.skip_worktree.push_back(path);
    } else if (tag >= 'a' && tag <= 'z') {
      paths.assumed_unchanged.push_back(path);
    }
  }
  return paths;
}

std::string blob_bytes(const std::filesystem::path& repo, const std::string& object) {
  return query(repo, {"cat-file", "blob", object}, "git cat-file blob " + object);
}

std::vector<std::string> format_extensions(const std::filesystem::path& repo) {
  const process::ProcessResult found = process::run(
      command(repo, {"config", "--local", "--name-only", "--get-regexp", "^extensions\\."}));
  // Exit status 1: no such key.
  if (found.exit_code == 1) return {};
  if (found.exit_code != 0) {
    throw GitError("git config --get-regexp: " +
                   text::strip(process::decode_output(found.stderr_data)));
  }
  std::vector<std::string> names;
  for (const std::string& line : text::splitlines(process::decode_output(found.stdout_data))) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

void pack_commit_trees(const std::filesystem::path& repo, const std::vector<std::string>& commits,
                       const std::filesystem::path& pack_dir) {
  std::vector<std::string> list = {"rev-list", "--objects", "--no-walk", "--ignore-missing"};
  list.insert(list.end(), commits.begin(), commits.end());
  list.push_back("--");
  query(repo, {"pack-objects", "-q", (pack_dir / "pack").string()}, "git pack-objects",
        query(repo, list, "git rev-list --objects"));
}

std::vector<TrackedEntry> parse_stage_listing(std::string_view output) {
  std::vector<TrackedEntry> entries;
  for (std::string_view record : split_nul(output)) {
    std::size_t tab = record.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view header = record.substr(0, tab);
    // header: "<mode> <object> <stage>", split at single blanks
    std::size_t first = header.find(' ');
    if (first == std::string_view::npos) continue;
    std::size_t second = header.find(' ', first + 1);
    if (second == std::string_view::npos ||
        header.find(' ', second + 1) != std::string_view::npos) {
      continue;
    }
    if (header.substr(second + 1) != "0") continue;
    entries.push_back({std::string(header.substr(0, first)), std::string(record.substr(tab + 1)),
                       std::string(header.substr(first + 1, second - first - 1))});
  }
  return entries;
}

std::size_t count_non_gitlinks(std::string_view output) {
  std::size_t count = 0;
  for (std::string_view record : split_nul(output)) {
    if (!(record.starts_with(GITLINK_MODE) &&
          record.substr(GITLINK_MODE.size()).starts_with(' '))) {
      ++count;
    }
  }
  return count;
}

std::unordered_set<std::string> unignored_paths(const std::filesystem::path& repo) {
  const std::string listing =
      query(repo, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"}, "git ls-files");
  std::unordered_set<std::string> paths;
  for (std::string_view record : split_nul(listing)) paths.emplace(record);
  return paths;
}

void unset_config_if(const std::filesystem::path& repo, const std::string& key,
                     const std::string& value) {
  // Read first: git takes the configuration's lock for --unset even when the
  // key is absent, which a read-only checkout refuses.
  const process::ProcessResult found =
      process::run(command(repo, {"config", "--local", "--get", key}));
  if (found.exit_code != 0 || found.stdout_data != value + "\n") return;
  process::run(command(repo, {"config", "--local", "--unset", key}));
}

}  // namespace dravik::git
