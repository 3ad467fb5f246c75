/*
 * Runs git as a child process for each query and parses what it prints. query() starts "git -C
 * <repo> args", waits, and on a non-zero exit throws GitError carrying standard error folded onto
 * one line; listings asked with -z are cut at NULs by split_nul. Functions that read object bytes
 * or sizes go through ObjectView, a temporary bare repository that reaches the repository's
 * objects only through an alternate and has no remote. The stage-listing parsers work only on
 * output text, and several take what tracked_state() or stage_listing() returned.
 */
#include "dravik/git/git.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "dravik/base/process.h"
#include "dravik/base/text.h"

namespace dravik::git {
namespace {

// The non-empty NUL-separated records of `output`.
std::vector<std::string_view> split_nul(std::string_view output) {
  std::vector<std::string_view> records;
  while (!output.empty()) {
    // find() gives npos when no NUL is left; the clamp takes a last record without a trailing NUL
    // whole. For example "a\0\0b" yields "a" and "b", and the empty record between them is
    // dropped.
    const std::size_t end = std::min(output.find('\0'), output.size());
    if (end > 0) records.push_back(output.substr(0, end));
    // For the last record end + 1 can pass the end; the clamp keeps remove_prefix in range.
    output.remove_prefix(std::min(end + 1, output.size()));
  }
  return records;
}

// Runs git without a supervisor: its plumbing ends by itself once its input
// closes or its output is no longer read, so one program start does.
process::ProcessResult run_git(const std::vector<std::string>& argv,
                               process::RunOptions options = {}) {
  // `options` is taken by value, so this change never reaches the caller's copy.
  options.supervised = false;
  return process::run(argv, options);
}

// What git wrote on standard error, as one line: an error is told on one
// line after its prefix, and git's hints run over several.
std::string git_says(const std::string& stderr_data) {
  std::string said;
  // For example "error: x\nhint: a\nhint: b\n" becomes "error: x hint: a hint: b".
  for (const std::string& line : text::splitlines(process::decode_output(stderr_data))) {
    const std::string stripped = text::strip(line);
    if (stripped.empty()) continue;
    said += (said.empty() ? "" : " ") + stripped;
  }
  return said;
}

// git's standard output, given `input` on its standard input; GitError
// "<label>: <stderr>" on a non-zero exit.
std::string query(const std::filesystem::path& repo, const std::vector<std::string>& args,
                  const std::string& label, std::optional<std::string> input = std::nullopt) {
  process::RunOptions options;
  // A nullopt input gives git no standard-input data.
  options.stdin_data = std::move(input);
  process::ProcessResult result = run_git(command(repo, args), options);
  if (result.exit_code != 0) {
    throw GitError(label + ": " + git_says(result.stderr_data));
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
  // git prints "true" or "false" plus a newline; strip removes the newline before the comparison.
  return text::strip(process::decode_output(query(repo, {"rev-parse", "--is-inside-work-tree"},
                                                  "git rev-parse --is-inside-work-tree"))) ==
         "true";
}

std::string head(const std::filesystem::path& repo) {
  return text::strip(
      process::decode_output(query(repo, {"rev-parse", "HEAD"}, "git rev-parse HEAD")));
}

std::optional<std::int64_t> commits_since(const std::filesystem::path& repo,
                                          const std::string& commit) {
  try {
    // "--" ends the revision list, so "<commit>..HEAD" is never taken for a path. A GitError, or
    // stoll throwing on output that is not a number, both end in nullopt.
    const std::string count = text::strip(process::decode_output(
        query(repo, {"rev-list", "--count", commit + "..HEAD", "--"}, "git rev-list --count")));
    return std::stoll(count);
  } catch (const std::exception&) {
    return std::nullopt;
  }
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

std::optional<WorkTreeHead> work_tree_head(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  try {
    // One rev-parse prints the top level, then HEAD, one per line; if either part fails, git exits
    // non-zero and the query throws.
    lines = text::splitlines(process::decode_output(
        query(path, {"rev-parse", "--show-toplevel", "HEAD"}, "git rev-parse")));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Anything other than exactly those two lines counts as no answer.
  if (lines.size() != 2) return std::nullopt;
  WorkTreeHead found{text::strip(lines[0]), text::strip(lines[1])};
  if (found.toplevel.empty() || found.head.empty()) return std::nullopt;
  return found;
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

namespace {

// The output of "ls-files -v --stage -z": into `listing`, when given, each
// record without its tag (what "ls-files --stage -z" prints); into
// `unchecked`, the entries whose tag marks them.
void read_flagged_listing(std::string_view flagged, std::string* listing,
                          UncheckedPaths& unchecked) {
  for (std::string_view record : split_nul(flagged)) {
    // "<tag> <stage record>": a lower-case tag marks assume-unchanged, "S"
    // (or "s") skip-worktree.
    if (record.size() < 3 || record[1] != ' ') continue;
    const char tag = record[0];
    const std::string_view stage_record = record.substr(2);
    // Every record goes into the listing, flagged or not, each followed by a NUL, so the listing
    // matches "ls-files --stage -z".
    if (listing) listing->append(stage_record).push_back('\0');
    // Upper-case tags other than "S" mark no flag, and their entries are not collected.
    if (tag != 'S' && tag != 's' && !(tag >= 'a' && tag <= 'z')) continue;
    std::optional<TrackedEntry> entry = parse_stage_record(stage_record);
    // Conflict stages (non-zero) parse to nullopt and never appear among the flagged entries.
    if (!entry) continue;
    if (tag == 'S' || tag == 's') {
      unchecked.skip_worktree.push_back(std::move(*entry));
    } else {
      unchecked.assumed_unchanged.push_back(std::move(*entry));
    }
  }
}

std::string flagged_listing(const std::filesystem::path& repo) {
  return query(repo, {"ls-files", "-v", "--stage", "-z"}, "git ls-files -v --stage");
}

}  // namespace

UncheckedPaths unchecked_paths(const std::filesystem::path& repo) {
  UncheckedPaths paths;
  // Only the flags are wanted here, so no listing is built.
  read_flagged_listing(flagged_listing(repo), nullptr, paths);
  return paths;
}

TrackedState tracked_state(const std::filesystem::path& repo) {
  TrackedState state;
  state.modified = modified_paths(repo);
  const std::string flagged = flagged_listing(repo);
  // Each stage record is its flagged record less two bytes, so this reserve is never too small.
  state.stage_listing.reserve(flagged.size());
  read_flagged_listing(flagged, &state.stage_listing, state.unchecked);
  return state;
}

std::string blob_bytes(const std::filesystem::path& repo, const std::string& object) {
  return query(repo, {"cat-file", "blob", object}, "git cat-file blob " + object);
}

std::vector<std::string> format_extensions(const std::filesystem::path& repo) {
  // --local reads only the repository's own configuration file, not the user's or the system's.
  const process::ProcessResult found = run_git(
      command(repo, {"config", "--local", "--name-only", "--get-regexp", "^extensions\\."}));
  // Exit status 1: no such key.
  if (found.exit_code == 1) return {};
  if (found.exit_code != 0) {
    throw GitError("git config --get-regexp: " + git_says(found.stderr_data));
  }
  std::vector<std::string> names;
  for (const std::string& line : text::splitlines(process::decode_output(found.stdout_data))) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

std::vector<std::string> pack_commit_trees(const std::filesystem::path& repo,
                                           const std::vector<std::string>& commits,
                                           const std::filesystem::path& pack_dir) {
  // --missing=print lists a missing object as "?<id>" instead of failing,
  // and keeps git from fetching it.
  std::vector<std::string> list = {"rev-list", "--objects", "--no-walk", "--ignore-missing",
                                   "--missing=print"};
  // The commits follow the options, and "--" keeps git from reading any of them as a path.
  list.insert(list.end(), commits.begin(), commits.end());
  list.push_back("--");
  const std::string listed = query(repo, list, "git rev-list --objects");
  std::string present;
  std::unordered_set<std::string> missing;
  for (std::size_t at = 0; at < listed.size();) {
    // A last line without a newline is taken whole, as in split_nul.
    const std::size_t end = std::min(listed.find('\n', at), listed.size());
    const std::string_view line = std::string_view(listed).substr(at, end - at);
    at = end + 1;
    if (line.starts_with("?")) {
      missing.emplace(line.substr(1));
    } else if (!line.empty()) {
      // Lines are passed on unchanged, "<id>" or "<id> <path>", as rev-list --objects prints them
      // for pack-objects to read.
      present.append(line).append("\n");
    }
  }
  // "pack" is the base name; pack-objects writes its .pack and .idx files under it in `pack_dir`.
  query(repo, {"pack-objects", "-q", (pack_dir / "pack").string()}, "git pack-objects", present);
  // Missing blobs are located only in the first commit's tree, and no tree is listed without a
  // commit.
  if (missing.empty() || commits.empty()) return {};
  // "<mode> <type> <object>\t<path>" of every blob of the first commit.
  std::vector<std::string> paths;
  const std::string tree = query(repo, {"ls-tree", "-r", "-z", commits.front()}, "git ls-tree");
  for (std::string_view record : split_nul(tree)) {
    const std::size_t tab = record.find('\t');
    if (tab == std::string_view::npos) continue;
    // Searching back from the TAB finds the blank before the id: in "100644 blob abc\tsrc/a.c" the
    // id is "abc" and the path is "src/a.c".
    const std::size_t blank = record.rfind(' ', tab);
    if (blank == std::string_view::npos) continue;
    if (missing.contains(std::string(record.substr(blank + 1, tab - blank - 1)))) {
      // Paths are decoded as tracked_paths() decodes them.
      paths.push_back(process::decode_output(std::string(record.substr(tab + 1))));
    }
  }
  return paths;
}

namespace {

// A bare repository of no history whose objects are `repo`'s (an
// alternate), with no remote to fetch from: what git reads through it never
// makes a partial clone fetch an object it lacks. Removed again with the
// value.
class ObjectView {
 public:
  explicit ObjectView(const std::filesystem::path& repo) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dravik-objects-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, through the string's writable buffer.
    if (::mkdtemp(pattern.data()) == nullptr) throw os_error(errno, "mkdtemp " + pattern);
    dir_ = pattern;
    try {
      populate(repo);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
      throw;
    }
  }
  ~ObjectView() {
    // Errors are ignored, so destruction never throws.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ObjectView(const ObjectView&) = delete;
  ObjectView& operator=(const ObjectView&) = delete;

  // {"git", "--git-dir=<view>", args...}
  std::vector<std::string> command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"git", "--git-dir=" + dir_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

 private:
  void populate(const std::filesystem::path& repo) {
    std::filesystem::create_directories(dir_ / "objects" / "info");
    std::filesystem::create_directories(dir_ / "refs");
    const std::pair<std::filesystem::path, std::string> files[] = {
        {dir_ / "HEAD", "ref: refs/heads/none\n"},
        {dir_ / "config", "[core]\n\trepositoryformatversion = 0\n\tbare = true\n"},
        {dir_ / "objects" / "info" / "alternates", (common_dir(repo) / "objects").string() + "\n"},
    };
    for (const auto& [path, content] : files) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << content;
      // A failed write throws, and the constructor then removes the partly written view.
      if (!out.flush()) throw GitError("cannot write the object view " + path.string());
    }
  }

  std::filesystem::path dir_;
};

}  // namespace

std::unordered_map<std::string, std::string> local_blobs(const std::filesystem::path& repo,
                                                         const std::vector<std::string>& objects) {
  std::unordered_map<std::string, std::string> blobs;
  // An empty request makes no view and runs no git.
  if (objects.empty()) return blobs;
  const ObjectView view(repo);
  std::string ids;
  // One id per line, the input cat-file --batch reads.
  for (const std::string& object : objects) ids += object + "\n";
  process::RunOptions options;
  options.stdin_data = std::move(ids);
  const process::ProcessResult read = run_git(view.command({"cat-file", "--batch"}), options);
  if (read.exit_code != 0) {
    throw GitError("git cat-file --batch: " + git_says(read.stderr_data));
  }
  // "<id> blob <size>\n<bytes>\n", or "<id> missing\n"; other types too.
  std::string_view out = read.stdout_data;
  while (!out.empty()) {
    const std::size_t end = out.find('\n');
    // Output that ends without a newline after a header stops the parse.
    if (end == std::string_view::npos) break;
    const std::string_view header = out.substr(0, end);
    out.remove_prefix(end + 1);
    const std::size_t first = header.find(' ');
    const std::size_t second = header.find(' ', first + 1);
    // "<id> missing" has one blank only, so it is skipped, and no content follows it to consume.
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    std::size_t size = 0;
    // The third header field is the content's length in decimal; for "abc blob 12" the size is 12.
    for (char c : header.substr(second + 1)) size = size * 10 + static_cast<std::size_t>(c - '0');
    // The content and the newline after it must both be present; a cut-off reply ends the parse.
    if (size + 1 > out.size()) break;
    // The contents of objects that are not blobs are consumed but not kept.
    if (header.substr(first + 1, second - first - 1) == "blob") {
      blobs.emplace(std::string(header.substr(0, first)), std::string(out.substr(0, size)));
    }
    // Skips the content and the newline that follows it, leaving the next header at the front.
    out.remove_prefix(size + 1);
  }
  return blobs;
}

std::unordered_map<std::string, std::uint64_t> blob_sizes(const std::filesystem::path& repo,
                                                          const std::vector<std::string>& objects) {
  std::unordered_map<std::string, std::uint64_t> sizes;
  if (objects.empty()) return sizes;
  const ObjectView view(repo);
  std::string ids;
  for (const std::string& object : objects) ids += object + "\n";
  process::RunOptions options;
  options.stdin_data = std::move(ids);
  const process::ProcessResult check =
      run_git(view.command({"cat-file", "--batch-check"}), options);
  if (check.exit_code != 0) {
    throw GitError("git cat-file --batch-check: " + git_says(check.stderr_data));
  }
  // "<id> blob <size>", or "<id> missing"; other types too.
  for (const std::string& line : text::splitlines(process::decode_output(check.stdout_data))) {
    const std::vector<std::string> fields = text::split(line);
    // "<id> missing" has only two fields, and objects of other types fail the "blob" check.
    if (fields.size() != 3 || fields[1] != "blob") continue;
    if (const auto size = text::parse_int(fields[2]); size && *size >= 0) {
      sizes.emplace(fields[0], static_cast<std::uint64_t>(*size));
    }
  }
  return sizes;
}

std::optional<std::string> blob_at(const std::filesystem::path& repo, const std::string& commit,
                                   const std::string& path, std::size_t max_bytes) {
  // A line break in the path would turn the one batch request into several.
  if (commit.empty() || path.empty() || path.find_first_of("\n\r") != std::string::npos) {
    return std::nullopt;
  }
  const ObjectView view(repo);
  process::RunOptions options;
  // cat-file resolves "<commit>:<path>" to the blob at that path in the commit's tree.
  options.stdin_data = commit + ":" + path + "\n";
  // "<id> blob <size>", or "<name> missing" for a path the tree lacks.
  const process::ProcessResult check =
      run_git(view.command({"cat-file", "--batch-check"}), options);
  const std::vector<std::string> header =
      text::split(text::strip(process::decode_output(check.stdout_data)));
  if (check.exit_code != 0 || header.size() != 3 || header[1] != "blob") return std::nullopt;
  const std::optional<std::int64_t> size = text::parse_int(header[2]);
  // Only the reported size is checked here, so a blob over `max_bytes` is never read.
  if (!size || *size < 0 || static_cast<std::uint64_t>(*size) > max_bytes) return std::nullopt;
  // The blob is then read by the id that the check reported.
  process::ProcessResult read = run_git(view.command({"cat-file", "blob", header[0]}));
  // Output of any length other than the reported size counts as a failed read.
  if (read.exit_code != 0 || read.stdout_data.size() != static_cast<std::size_t>(*size)) {
    return std::nullopt;
  }
  return std::move(read.stdout_data);
}

std::optional<TrackedEntry> parse_stage_record(std::string_view record) {
  // The path begins after the first TAB, so TABs inside the path stay part of it.
  std::size_t tab = record.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  std::string_view header = record.substr(0, tab);
  // header: "<mode> <object> <stage>", split at single blanks
  std::size_t first = header.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = header.find(' ', first + 1);
  // A header with a third blank, or with fewer than two, is rejected.
  if (second == std::string_view::npos || header.find(' ', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  if (header.substr(second + 1) != "0") return std::nullopt;
  // Fields go in TrackedEntry's order: mode, path, then object, which is the header's middle
  // field.
  return TrackedEntry{std::string(header.substr(0, first)), std::string(record.substr(tab + 1)),
                      std::string(header.substr(first + 1, second - first - 1))};
}

std::vector<TrackedEntry> parse_stage_listing(std::string_view output) {
  std::vector<TrackedEntry> entries;
  for (std::string_view record : split_nul(output)) {
    if (auto entry = parse_stage_record(record)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<TrackedEntry> parse_work_tree_entries(std::string_view output) {
  std::vector<TrackedEntry> entries;
  // The stage whose mode and object the unmerged entry under way took.
  char taken = '0';
  for (std::string_view record : split_nul(output)) {
    if (auto entry = parse_stage_record(record)) {
      entries.push_back(std::move(*entry));
      continue;
    }
    // "<mode> <object> <stage>\t<path>" with stage 1, 2 or 3: git lists a
    // path's stages together, in order.
    const std::size_t tab = record.find('\t');
    // The stage digit must sit just before the TAB, after a blank: in "100644 abc 2\tf" the stage
    // is '2'.
    if (tab == std::string_view::npos || tab < 2 || record[tab - 2] != ' ') continue;
    const char stage = record[tab - 1];
    if (stage < '1' || stage > '3') continue;
    std::string mode_object(record.substr(0, tab - 2));
    const std::size_t blank = mode_object.find(' ');
    if (blank == std::string::npos) continue;
    TrackedEntry entry{mode_object.substr(0, blank), std::string(record.substr(tab + 1)),
                       mode_object.substr(blank + 1), true};
    // Follows only an unmerged entry for the same path, so a stage-0 entry is never replaced.
    const bool same_path =
        !entries.empty() && entries.back().unmerged && entries.back().path == entry.path;
    // Stages 1, 2, 3 of one path: stage 1 is pushed, stage 2 replaces it, and stage 3 is skipped
    // because taken is '2'. With stages 1 and 3, stage 3 replaces the base.
    if (!same_path) {
      entries.push_back(std::move(entry));
    } else if (taken != '2') {
      entries.back() = std::move(entry);  // "ours" wins, then "theirs", over the base
    } else {
      continue;
    }
    // The skip above leaves `taken` unchanged, so it records the stage the entry now holds.
    taken = stage;
  }
  return entries;
}

std::vector<std::string> listed_paths(std::string_view output) {
  std::string paths;
  paths.reserve(output.size());
  for (std::string_view record : split_nul(output)) {
    const std::size_t tab = record.find('\t');
    // Records without a TAB are dropped, and each path is followed by a NUL so the list can be
    // split again.
    if (tab != std::string_view::npos) paths.append(record.substr(tab + 1)).push_back('\0');
  }
  // The joined paths are decoded in one call, then cut at NULs again.
  const std::string decoded = process::decode_output(paths);
  std::vector<std::string> listed;
  for (std::string_view path : split_nul(decoded)) listed.emplace_back(path);
  return listed;
}

std::size_t count_non_gitlinks(std::string_view output) {
  std::size_t count = 0;
  std::string_view last_path;
  for (std::string_view record : split_nul(output)) {
    const std::size_t tab = record.find('\t');
    const std::string_view path =
        tab == std::string_view::npos ? std::string_view() : record.substr(tab + 1);
    // git lists the stages of a path in conflict one after another.
    const bool same_path = count > 0 && tab != std::string_view::npos && path == last_path;
    last_path = path;
    if (same_path) continue;
    // Only the mode "160000" followed by a blank marks a gitlink; a record that merely starts with
    // those digits still counts.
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
  // Paths are kept as git prints them, with no decoding.
  for (std::string_view record : split_nul(listing)) paths.emplace(record);
  return paths;
}

void unset_config_if(const std::filesystem::path& repo, const std::string& key,
                     const std::string& value) {
  // Read first: git takes the configuration's lock for --unset even when the
  // key is absent, which a read-only checkout refuses.
  const process::ProcessResult found = run_git(command(repo, {"config", "--local", "--get", key}));
  // git config --get prints the value plus a newline and exits with 1 when the key is absent; any
  // other value returns here and leaves the configuration untouched.
  if (found.exit_code != 0 || found.stdout_data != value + "\n") return;
  // The result is not checked: a removal git refuses leaves the configuration as it was.
  run_git(command(repo, {"config", "--local", "--unset", key}));
}

}  // namespace dravik::git
