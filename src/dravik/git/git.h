// git, asked about a repository: the one place that runs git for dravik's
// queries and reads what it prints.
//
// Every query starts `git -C <repo> …` on the caller's thread and waits for
// it; standard input is not passed on. A query that git answers with a
// non-zero exit throws GitError, whose message is "<the git command>: <git's
// standard error, decoded and stripped>" (for example "git rev-parse HEAD:
// fatal: …"); callers wrap it into the failure they report. A git that cannot
// be started throws process::ProgramNotFound or OsError. Stateless;
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dravik/base/error.h"

namespace dravik::git {

DRAVIK_ERROR_KIND(GitError, Error);

// The mode of a submodule entry (a gitlink) in the index.
inline constexpr std::string_view GITLINK_MODE = "160000";

// {"git", "-C", <repo>, args…}: the argument list of a git command in `repo`,
// for callers that run it as a step of their own.
std::vector<std::string> command(const std::filesystem::path& repo,
                                 const std::vector<std::string>& args);

// Whether `repo` lies inside a work tree: false inside a bare repository or a
// .git directory, where git succeeds but answers "false". No commit is
// needed. Throws GitError outside any repository.
bool check_work_tree(const std::filesystem::path& repo);

// The full commit id at HEAD.
std::string head(const std::filesystem::path& repo);

// How many commits HEAD reaches that `commit` does not; nullopt when git
// cannot tell (`commit` is not in the repository, git cannot be run).
std::optional<std::int64_t> commits_since(const std::filesystem::path& repo,
                                          const std::string& commit);

// The absolute path of the repository's git directory (a worktree's own).
std::filesystem::path git_dir(const std::filesystem::path& repo);

// The absolute path of the directory shared by all worktrees of the
// repository (refs/, packed-refs); git_dir() itself outside linked worktrees.
std::filesystem::path common_dir(const std::filesystem::path& repo);

// The top-level directory of the work tree `repo` lies in (`repo` itself at
// the top), with symbolic links resolved. Throws GitError outside a work
// tree.
std::filesystem::path toplevel(const std::filesystem::path& repo);

// The top-level directory of the work tree `path` lies in (as toplevel()
// gives it) and the full commit id at HEAD (as head()), asked by one
// "rev-parse"; nullopt when git cannot answer both (no work tree, no commit,
// git missing), for the caller to ask each apart and say what is wrong.
struct WorkTreeHead {
  std::filesystem::path toplevel{};
  std::string head{};
};
std::optional<WorkTreeHead> work_tree_head(const std::filesystem::path& path);

// Tracked paths whose work-tree content differs from HEAD, staged or not,
// deleted and newly added ones included ("diff HEAD --name-only"), in git's
// order. Contents are compared, so a file that was only touched is not
// listed; submodules are left out. Throws GitError without a commit.
std::vector<std::string> paths_differing_from_head(const std::filesystem::path& repo);

// Repository-relative tracked paths in git's order ("ls-files -z"), decoded
// as process::decode_output does.
std::vector<std::string> tracked_paths(const std::filesystem::path& repo);

// git's raw output of "ls-files --stage -z": NUL-terminated records
// "<mode> <object> <stage>\t<path>", in git's order, every stage included.
std::string stage_listing(const std::filesystem::path& repo);

struct TrackedEntry {
  std::string mode{};    // git's mode text, e.g. "100644", "120000", "160000"
  std::string path{};    // repository-relative; may hold TABs and line feeds
  std::string object{};  // the object id the index holds for it (a blob's for files)
  // In conflict: the index holds the path only in the stages of a merge
  // (mode and object are those of "ours", else "theirs", else the base).
  bool unmerged = false;

  bool operator==(const TrackedEntry&) const = default;
};

// Tracked paths whose work-tree file differs from the index, deleted ones
// included ("diff-files --name-only -z"), in git's order. git compares file
// status first, so a file whose status changed but whose bytes did not may be
// listed too.
std::vector<std::string> modified_paths(const std::filesystem::path& repo);

// Tracked paths whose work-tree files git has been told not to compare with
// the index ("ls-files -v -z"): marked assume-unchanged ("update-index
// --assume-unchanged") or skip-worktree ("update-index --skip-worktree", and
// every path a sparse checkout leaves out of the work tree). diff-files never
// lists them, whatever their files hold. Stage-0 entries, in git's order.
struct UncheckedPaths {
  std::vector<TrackedEntry> assumed_unchanged{};
  std::vector<TrackedEntry> skip_worktree{};  // skip-worktree wins when both are set

  bool operator==(const UncheckedPaths&) const = default;
};
UncheckedPaths unchecked_paths(const std::filesystem::path& repo);

// What git says of a work tree's tracked files at one moment, for every
// step of a run that needs it: asked by two queries, the paths whose files
// differ from the index first ("diff-files", as modified_paths()), then the
// index's entries with their flags ("ls-files -v --stage -z"), so that a
// file staged in between shows in the listing with its new blob.
struct TrackedState {
  std::vector<std::string> modified{};  // as modified_paths() returns them
  std::string stage_listing{};          // byte for byte what stage_listing() returns
  UncheckedPaths unchecked{};           // as unchecked_paths() returns them

  bool operator==(const TrackedState&) const = default;
};
TrackedState tracked_state(const std::filesystem::path& repo);

// The bytes of the blob `object` ("cat-file blob"), as git stores them (no
// filter applied). Throws GitError when the repository does not hold it.
std::string blob_bytes(const std::filesystem::path& repo, const std::string& object);

// The bytes of each blob of `objects` that the repository holds, by object
// id, read by one "cat-file --batch". It reads through a view of the
// repository's object store made in a temporary directory (removed again),
// so that a partial clone never fetches an object it lacks from its remote:
// such an object has no entry, nor has one that is no blob. Throws OsError
// when the view cannot be made.
std::unordered_map<std::string, std::string> local_blobs(const std::filesystem::path& repo,
                                                         const std::vector<std::string>& objects);

// The size of each blob of `objects` that the repository holds, by object
// id, asked by one "cat-file --batch-check" through a view of the object
// store as local_blobs() reads (nothing is fetched, nothing read whole).
std::unordered_map<std::string, std::uint64_t> blob_sizes(const std::filesystem::path& repo,
                                                          const std::vector<std::string>& objects);

// The bytes of the blob at `path` in the tree of `commit`, when the
// repository holds it and it has at most `max_bytes` (its size is asked
// first, so nothing larger is read); nullopt otherwise. Read through a view
// of the object store as local_blobs() is, so that nothing is fetched.
std::optional<std::string> blob_at(const std::filesystem::path& repo, const std::string& commit,
                                   const std::string& path, std::size_t max_bytes);

// The repository format extensions its configuration sets ("extensions.*",
// such as "extensions.worktreeconfig", which `git sparse-checkout` sets), as
// git names them, lower-cased. A program that reads the repository without
// git may refuse every one of them.
std::vector<std::string> format_extensions(const std::filesystem::path& repo);

// Writes one pack into `pack_dir` holding `commits` and every object of
// their trees, not their history ("rev-list --objects --no-walk" into
// "pack-objects"); a commit the repository does not hold is left out.
// Submodule commits are not objects of the repository and stay out. An
// object the repository lacks (a blob a partial clone never fetched) is
// left out too, never fetched: the result names the paths of such blobs in
// `commits.front()`'s tree, in git's order.
std::vector<std::string> pack_commit_trees(const std::filesystem::path& repo,
                                           const std::vector<std::string>& commits,
                                           const std::filesystem::path& pack_dir);

// The entry of one record "<mode> <object> <stage>\t<path>" of a stage
// listing; nullopt for a record without a TAB, with a header that is not
// exactly "mode object stage", or with a stage other than "0" (an unmerged
// conflict).
std::optional<TrackedEntry> parse_stage_record(std::string_view record);

// The stage-0 entries of a stage listing (parse_stage_record), in its order.
std::vector<TrackedEntry> parse_stage_listing(std::string_view output);

// The entries of a stage listing a work tree holds files for: the stage-0
// ones and, for each path in conflict (only stages 1 to 3), one unmerged
// entry, in the listing's order.
std::vector<TrackedEntry> parse_work_tree_entries(std::string_view output);

// The paths of a stage listing, one per record, decoded as tracked_paths()
// returns them ("ls-files -z" lists a path in conflict once per stage too).
std::vector<std::string> listed_paths(std::string_view output);

// The paths of a stage listing whose mode is not GITLINK_MODE: a path in
// conflict counts once, whatever stages the index holds for it.
std::size_t count_non_gitlinks(std::string_view output);

// Every path git counts as part of the work tree: the tracked ones (ignore
// rules never apply to them) and the untracked files that no ignore rule
// excludes ("ls-files -z --cached --others --exclude-standard"), byte for
// byte. One listing whatever the number of files; an untracked directory that
// is ignored is not entered. Throws GitError outside a work tree: a failed
// listing never reads as "nothing is ignored".
std::unordered_set<std::string> unignored_paths(const std::filesystem::path& repo);

// Removes `key` from the repository's own configuration when it holds
// exactly `value`; anything else leaves the configuration untouched, unread
// keys and other values alike. Best effort: a configuration git cannot read
// or write (a read-only checkout, a directory that is gone) is left as it
// is, and nothing is thrown but a git that cannot be started at all.
void unset_config_if(const std::filesystem::path& repo, const std::string& key,
                     const std::string& value);

}  // namespace dravik::git
