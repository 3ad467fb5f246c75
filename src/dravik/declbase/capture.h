// Capture of a repository's tracked sources and their later validation.
//
// Capture hashes every eligible tracked file (at most MAX_SOURCE_BYTES) and
// digests the ordered facts of all entries into the manifest's source hash.
// Each admitted file whose bytes are those of the blob git's index names for
// it records that blob's id and is read again from the work tree when a
// stage needs it (its bytes checked against the hash); the bytes of every
// other admitted file are frozen into a numbered copy in the run's scratch
// directory. Validation rescans the working tree and fails when that digest
// changed.
// Both run on the caller's thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "dravik/declbase/manifest.h"
#include "dravik/declbase/source_vouchers.h"

namespace dravik::declbase {

// The line that reports a file left out because its name is not valid
// UTF-8 (with a line feed): "warning: skipped "<name>": its name is not
// valid UTF-8 — rename it to index it", invalid bytes shown as U+FFFD.
std::string undecodable_name_warning(std::string_view path);

// Creates `scratch` (with parents) when missing and returns the manifest.
// Prints undecodable_name_warning() on standard error for each tracked file
// whose name is not valid UTF-8.
// A file that git vouches for, holding the blob `vouchers` names for its
// path (source_vouchers.h), is neither read nor copied: its entry takes the
// voucher's hash and blob id and has no copy (captured_bytes() reads it).
// Throws SourceCaptureError when git fails on `repo_path`, a tracked path
// escapes it, or an eligible file disappears or cannot be read; OsError when
// a copy cannot be written.
SourceManifest capture_sources(const std::filesystem::path& repo_path,
                               const std::filesystem::path& scratch,
                               const SourceVouchers& vouchers = {});

// The bytes of an admitted entry of a manifest capture_sources() made from
// `repo_path`: its copy, or for an entry git vouched for (without a copy)
// the work-tree file, whose bytes must still have the entry's hash. Throws
// SourceChangedError "tracked sources changed since capture in <repo_path>"
// (with the OsError nested when the file cannot be read) when they do not;
// OsError when a copy cannot be read. Thread-safe.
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

// Returns when the working tree still yields `manifest.source_hash`; throws
// SourceChangedError "tracked sources changed since capture in <repo_path>"
// otherwise. Git failures and escaping paths raise SourceCaptureError.
// A file that capture found holding the blob its index entry names is not
// read again while git vouches that it still holds that blob (it is absent
// from "git diff-files" and the index names the same blob): only files
// that git cannot vouch for are read and hashed.
// Must run before anything extracted from the manifest is published.
void validate_sources(const std::filesystem::path& repo_path, const SourceManifest& manifest);

}  // namespace dravik::declbase
