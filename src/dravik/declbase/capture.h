// Capture of a repository's tracked sources, and what changed since.
//
// Capture hashes every eligible tracked file (at most MAX_SOURCE_BYTES) and
// digests the ordered facts of all entries into the manifest's source hash.
// What the later stages of a run read of a file is what capture took: each
// admitted file whose bytes are those of the blob git's index names for it
// records that blob's id (its bytes come from the work tree while it still
// holds them, else from git's object store); the bytes of every other
// admitted file are frozen into a numbered copy in the run's scratch
// directory. A file that changes after capture is thus indexed as captured,
// and changed_since_capture() tells which ones did, for the next run to pick
// up. A tracked file missing from the work tree is a removed file.
// All run on the caller's thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/progress_count.h"
#include "dravik/declbase/manifest.h"
#include "dravik/declbase/source_vouchers.h"
#include "dravik/git/git.h"

namespace dravik::declbase {

// The line that reports a file left out because its name is not valid
// UTF-8 (with a line feed): "warning: skipped "<name>": its name is not
// valid UTF-8 — rename it to index it", invalid bytes shown as U+FFFD.
std::string undecodable_name_warning(std::string_view path);

// Creates `scratch` (with parents) when missing and returns the manifest of
// the entries `git_state` lists (git::tracked_state() of `repo_path`; a run
// asks git once and hands its answers to every step that needs them).
// Prints undecodable_name_warning() on standard error for each tracked file
// whose name is not valid UTF-8.
// A file that git vouches for, holding the blob `vouchers` names for its
// path (source_vouchers.h), is neither read nor copied: its entry takes the
// voucher's hash and blob id and has no copy (captured_bytes() reads it).
// Throws SourceCaptureError when git fails on `repo_path`, a tracked path
// escapes it, or an eligible file disappears or cannot be read; OsError when
// a copy cannot be written.
SourceManifest capture_sources(const std::filesystem::path& repo_path,
                               const git::TrackedState& git_state,
                               const std::filesystem::path& scratch,
                               const SourceVouchers& vouchers = {},
                               ProgressCount* progress = nullptr);
// The same over what git says now; its failure is a SourceCaptureError.
SourceManifest capture_sources(const std::filesystem::path& repo_path,
                               const std::filesystem::path& scratch,
                               const SourceVouchers& vouchers = {},
                               ProgressCount* progress = nullptr);

// The bytes of an admitted entry of a manifest capture_sources() made from
// `repo_path`, which hash to the entry's file hash: its copy, or for an
// entry git vouched for (without a copy) the work-tree file while it still
// holds those bytes, else its blob from git's object store. Throws OsError
// when a copy cannot be read, SourceChangedError "tracked sources changed
// since capture in <repo_path>" (git's error nested) when neither the work
// tree nor the object store holds the bytes any more (the blob was pruned).
// Thread-safe.
std::string captured_bytes(const std::filesystem::path& repo_path, const CapturedFile& entry);
// The same into `bytes`, whose storage is reused across calls.
void captured_bytes(const std::filesystem::path& repo_path, const CapturedFile& entry,
                    std::string& bytes);

// Gives every admitted entry of `manifest` that git vouched for a copy in
// `scratch` ("v<counter:08>.src"), from captured_bytes(), for stages that
// read copies only. Throws as captured_bytes() does, OsError when a copy
// cannot be written.
void copy_vouched_sources(const std::filesystem::path& repo_path, SourceManifest& manifest,
                          const std::filesystem::path& scratch);

// The paths whose work-tree state differs from what `manifest` (captured
// from `repo_path`) took of them, each once: files edited, deleted, added to
// or removed from git's index, or whose admission changed. Empty when the
// work tree still yields `manifest.source_hash`, and when only a mode
// changed (the bytes are the captured ones). Only files git cannot vouch for
// are read again. `git_now` is what git says of the work tree at the check
// (git::tracked_state(), asked by the overload without it). Git failures
// and escaping paths raise SourceCaptureError.
std::vector<std::string> changed_since_capture(const std::filesystem::path& repo_path,
                                               const SourceManifest& manifest,
                                               const git::TrackedState& git_now);
std::vector<std::string> changed_since_capture(const std::filesystem::path& repo_path,
                                               const SourceManifest& manifest);

}  // namespace dravik::declbase
