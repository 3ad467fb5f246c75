#include "dravik/declbase/scan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/base/hash.h"
#include "dravik/base/text.h"
#include "dravik/declbase/capture.h"
#include "dravik/declbase/classify.h"
#include "dravik/declbase/errors.h"
#include "dravik/declbase/safe_path.h"
#include "dravik/declbase/source_file.h"
#include "dravik/git/blob_id.h"
#include "dravik/git/git.h"

namespace dravik::declbase::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view OVERSIZED_REASON = "file exceeds 1 MiB syntax limit";

// What stands at a tracked path that is neither a regular file nor a
// symbolic link.
std::string_view file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "of an unknown kind";
}

// Runs a git query of the scan; its GitError becomes SourceCaptureError
// "<repo> is not a git repository (<git's error>)".
template <class Query>
auto ask_git(const fs::path& repo_path, Query query) {
  try {
    return query();
  } catch (const git::GitError& e) {
    throw SourceCaptureError(repo_path.string() + " is not a git repository (" + e.what() + ")");
  }
}

// The tracked paths git does not vouch for: their work-tree files may differ
// from the index (`modified`: "git diff-files"), or git was told not to
// compare them (`unchecked`: assume-unchanged, skip-worktree), so its
// silence says nothing.
std::unordered_set<std::string> paths_git_cannot_vouch_for(const std::vector<std::string>& modified,
                                                           const git::UncheckedPaths& unchecked) {
  std::unordered_set<std::string> paths(modified.begin(), modified.end());
  for (const auto* entries : {&unchecked.assumed_unchanged, &unchecked.skip_worktree}) {
    for (const git::TrackedEntry& entry : *entries) paths.insert(entry.path);
  }
  return paths;
}

// True for the errors that say a tracked file is not in the work tree: it
// (or a directory on its path) was deleted or replaced by a file.
bool is_gone(int code) { return code == ENOENT || code == ENOTDIR; }

// The skip-worktree paths of `unchecked`; into `bytes`, by path, the bytes
// of those missing from the work tree (a sparse checkout left them out)
// whose blobs the repository holds, read in one go without fetching.
std::unordered_set<std::string> read_outside_checkout(
    const fs::path& repo_path, const git::UncheckedPaths& unchecked,
    std::unordered_map<std::string, std::string>& bytes) {
  std::unordered_set<std::string> paths;
  std::vector<const git::TrackedEntry*> absent;
  std::vector<std::string> objects;
  for (const git::TrackedEntry& entry : unchecked.skip_worktree) {
    paths.insert(entry.path);
    struct stat info;
    if (::lstat((repo_path / entry.path).c_str(), &info) == 0 || !is_gone(errno)) continue;
    absent.push_back(&entry);
    objects.push_back(entry.object);
  }
  const std::unordered_map<std::string, std::string> blobs =
      ask_git(repo_path, [&] { return git::local_blobs(repo_path, objects); });
  for (const git::TrackedEntry* entry : absent) {
    if (auto found = blobs.find(entry->object); found != blobs.end()) {
      bytes.emplace(entry->path, found->second);
    }
  }
  return paths;
}

// True when an in-scope entry selects C++: the repository's ".h" headers are
// then C++ too.
bool has_cpp_sources(const std::vector<git::TrackedEntry>& entries) {
  for (const git::TrackedEntry& entry : entries) {
    if (classify(entry.mode, entry.path).language == "cpp") return true;
  }
  return false;
}

std::string copy_name(int counter) {
  char name[32];
  std::snprintf(name, sizeof name, "%08d.src", counter);
  return name;
}

// Collects the records and the facts of one walk.
class ScanResult {
 public:
  void record(CapturedFile file, std::string_view mode, std::optional<std::string_view> hash) {
    add_fact(file.file_path, mode, file.in_scope, hash);
    entries_.push_back(std::move(file));
  }
  void add_fact(std::string_view path, std::string_view mode, bool in_scope,
                std::optional<std::string_view> hash) {
    if (!first_) digest_.update("\n");
    first_ = false;
    digest_.update(fact(path, mode, in_scope, hash));
  }
  void undecodable(std::string_view path) { undecodable_.emplace_back(path); }
  void missing(std::string_view path) { missing_.emplace_back(path); }
  void unmerged(std::string_view path) { unmerged_.emplace_back(path); }
  void absent(std::string_view path) { absent_.emplace_back(path); }
  SourceManifest finish() {
    return {std::move(entries_), digest_.hex_digest(), std::move(undecodable_),
            std::move(missing_), std::move(unmerged_), std::move(absent_)};
  }

 private:
  std::vector<CapturedFile> entries_;
  std::vector<std::string> undecodable_;
  std::vector<std::string> missing_;
  std::vector<std::string> unmerged_;
  std::vector<std::string> absent_;
  Sha256 digest_;
  bool first_ = true;
};

}  // namespace

std::string fact(std::string_view path, std::string_view mode, bool in_scope,
                 std::optional<std::string_view> file_hash) {
  std::string line;
  line.reserve(path.size() + mode.size() + 72);
  line.append(path).append("\t").append(mode).append(in_scope ? "\t1\t" : "\t0\t");
  if (file_hash) line.append(*file_hash);
  return line;
}

SourceManifest scan(const fs::path& repo_path, const git::TrackedState& git_state,
                    const std::optional<fs::path>& scratch_dir, bool strict,
                    const SourceVouchers& vouchers, ProgressCount* progress) {
  ScanResult result;
  int copies = 0;
  // git listed the modified files before the entries: a file staged in
  // between shows a blob that no voucher names, and is read.
  std::unordered_set<std::string> unvouched;
  if (!vouchers.empty())
    unvouched = paths_git_cannot_vouch_for(git_state.modified, git_state.unchecked);
  // The skip-worktree paths, which a sparse checkout leaves out of the work
  // tree on purpose, and the bytes of those git holds; made once a file is
  // found missing.
  std::optional<std::unordered_set<std::string>> skip_worktree;
  std::unordered_map<std::string, std::string> outside_checkout;
  // The tracked entries in git's listing order: stage 0, and one unmerged
  // entry per path in conflict; those whose path is not valid UTF-8 are
  // skipped below.
  const std::vector<git::TrackedEntry> entries =
      git::parse_work_tree_entries(git_state.stage_listing);
  const bool cpp_headers = has_cpp_sources(entries);
  if (progress) progress->total = entries.size();
  for (const git::TrackedEntry& entry : entries) {
    if (progress) ++progress->done;
    const std::string& path = entry.path;
    if (!text::is_valid_utf8(path)) {
      // No table can hold the name; the rest of the repository is indexed.
      // Its fact still counts, so a change to it is noticed.
      if (scratch_dir) std::fputs(undecodable_name_warning(path).c_str(), stderr);
      result.add_fact(path, entry.mode, false, std::nullopt);
      result.undecodable(path);
      continue;
    }
    Classification kind = classify(entry.mode, path, cpp_headers);
    if (!kind.in_scope) {
      result.record({path, std::nullopt, std::nullopt, std::nullopt, false, kind.reason},
                    entry.mode, std::nullopt);
      continue;
    }
    if (!kind.language) {
      result.record({path, std::nullopt, std::nullopt, std::nullopt, true, "unsupported extension"},
                    entry.mode, std::nullopt);
      continue;
    }
    // A file in conflict holds what the merge wrote: it is read.
    if (entry.unmerged) result.unmerged(path);
    if (auto found = vouchers.find(path); !entry.unmerged && found != vouchers.end() &&
                                          found->second.blob_id == entry.object &&
                                          !unvouched.contains(path)) {
      // git vouches that the file holds the blob whose bytes an earlier
      // scan hashed: it is neither read nor copied. No path check is
      // needed: git lists a file under a directory that became a symbolic
      // link as deleted, and its index holds no path that climbs out.
      const Voucher& voucher = found->second;
      result.record({path, voucher.file_hash, kind.language, std::nullopt, true, std::nullopt,
                     voucher.blob_id},
                    entry.mode, voucher.file_hash);
      continue;
    }
    fs::path full_path = resolve_safe(repo_path, path);

    auto record_oversized = [&] {
      result.record(
          {path, std::nullopt, kind.language, std::nullopt, true, std::string(OVERSIZED_REASON)},
          entry.mode, std::nullopt);
    };
    // Records the file as holding `bytes`; `blob` is the id of the blob
    // they are known to be, if any.
    auto record_bytes = [&](const std::string& bytes, std::optional<std::string> blob) {
      if (bytes.size() > MAX_SOURCE_BYTES) {
        record_oversized();
        return;
      }
      std::string hash = sha256_hex(bytes);
      if (!blob) blob = git::blob_id(bytes, entry.object);
      if (blob != entry.object) blob.reset();
      // A file holding the blob git's index names is vouched for as a
      // voucher's file is: later readers check its bytes against the hash.
      // One outside the sparse checkout has no work-tree file: its copy is
      // what the run's stages read.
      std::optional<fs::path> copy;
      if (scratch_dir && (!blob || outside_checkout.contains(path))) {
        copy = *scratch_dir / copy_name(++copies);
        write_file_bytes(*copy, bytes);
      }
      result.record(
          {path, hash, kind.language, std::move(copy), true, std::nullopt, std::move(blob)},
          entry.mode, hash);
    };
    // A tracked file that is not in the work tree is a removed file, as
    // `git status` says: no entry, and a fact that tells it apart. A sparse
    // checkout leaves skip-worktree files out on purpose: they are read from
    // git's objects, or, when the clone lacks their blob, listed apart.
    auto record_missing = [&] {
      if (!skip_worktree)
        skip_worktree = read_outside_checkout(repo_path, git_state.unchecked, outside_checkout);
      if (const auto bytes = outside_checkout.find(path); bytes != outside_checkout.end()) {
        record_bytes(bytes->second, entry.object);
        return;
      }
      const bool skipped = skip_worktree->contains(path);
      result.add_fact(path, entry.mode, true, skipped ? "!absent" : "!missing");
      if (skipped) {
        result.absent(path);
      } else {
        result.missing(path);
      }
    };
    struct stat info;
    if (::lstat(full_path.c_str(), &info) != 0) {
      int code = errno;
      if (!strict || is_gone(code)) {
        record_missing();
        continue;
      }
      try {
        throw os_error(code, full_path.string());
      } catch (const OsError&) {
        raise_from_current(SourceCaptureError("cannot examine tracked file: " + path));
      }
    }
    if (S_ISLNK(info.st_mode)) {
      result.record({path, std::nullopt, std::nullopt, std::nullopt, false, "symlink"}, entry.mode,
                    std::nullopt);
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      // Never opened: a FIFO would wait for a writer, and nothing else
      // holds source text. Its fact tells it apart from an oversized file.
      result.record({path, std::nullopt, kind.language, std::nullopt, true,
                     std::string(NOT_REGULAR_REASON) + ": " + std::string(file_kind(info.st_mode))},
                    entry.mode, "!not-regular");
      continue;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > MAX_SOURCE_BYTES) {
      record_oversized();
      continue;
    }

    std::string bytes;
    try {
      bytes = read_regular_file(full_path, MAX_SOURCE_BYTES);
    } catch (const OsError& e) {
      if (is_gone(e.code())) {
        record_missing();  // deleted since it was examined
        continue;
      }
      if (!strict) {
        result.add_fact(path, entry.mode, true, "!error");
        continue;
      }
      raise_from_current(SourceCaptureError("failed to read tracked file: " + path));
    }
    record_bytes(bytes, std::nullopt);
  }
  SourceManifest manifest = result.finish();
  manifest.stage_listing = git_state.stage_listing;
  manifest.modified_paths = git_state.modified;
  return manifest;
}

}  // namespace dravik::declbase::detail
