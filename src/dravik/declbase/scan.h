// The tracked-source scan shared by capture and changed_since_capture():
// one walk over git's stage-0 entries that classifies, checks, reads, hashes
// and (when capturing) copies each eligible file, and digests one fact per
// entry.
//
// Runs on the caller's thread; keeps no state between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/base/progress_count.h"
#include "dravik/declbase/manifest.h"
#include "dravik/declbase/source_vouchers.h"
#include "dravik/git/git.h"

namespace dravik::declbase::detail {

// The source fact of one entry: path, mode, "1"/"0" and the hash field
// (empty when absent) joined by TAB.
std::string fact(std::string_view path, std::string_view mode, bool in_scope,
                 std::optional<std::string_view> file_hash);

// Walks the tracked entries of `repo_path` that `git_state` lists (git's
// answers at one moment; a path in conflict is one entry, read from the work
// tree, and listed in unmerged_paths). In a repository with C++ sources
// (an in-scope entry whose language is "cpp") ".h" headers are C++. With
// `scratch_dir`, each admitted file's bytes are copied to
// <scratch_dir>/<counter:08>.src (counter from 1, admitted files only).
// An eligible entry that is not in the work tree (it, or a directory on its
// path, is gone) is a removed file in both modes: no record, the fact hash
// field "!missing", and its path in the manifest's missing_paths unless it is
// skip-worktree (left out by a sparse checkout). An eligible entry whose path
// holds neither a regular file nor a symbolic link (a FIFO, a device, a
// directory) is never opened: its record has NOT_REGULAR_REASON and what the
// path holds, no hash, and its fact the hash field "!not-regular". Other
// failures: `strict`
// raises SourceCaptureError ("cannot examine tracked file: <path>", "failed
// to read tracked file: <path>", the OsError nested as cause); otherwise the
// entry only yields "!missing" or "!error". An escaping path raises
// SourceCaptureError in both modes.
// An admitted file whose bytes are those of the blob its index entry names
// gets that blob's id in its record. An admitted entry that git vouches for
// (not listed as modified by `git_state`, nor marked assume-unchanged or
// skip-worktree) and whose blob is the one `vouchers` holds for its path
// takes its hash and blob id from there without being read or copied.
// `progress`, when given, counts the tracked entries as they are examined.
SourceManifest scan(const std::filesystem::path& repo_path, const git::TrackedState& git_state,
                    const std::optional<std::filesystem::path>& scratch_dir, bool strict,
                    const SourceVouchers& vouchers = {}, ProgressCount* progress = nullptr);

}  // namespace dravik::declbase::detail
