// Capture of a repository's tracked sources and their later validation.
//
// Capture freezes the bytes of every eligible tracked file (at most
// MAX_SOURCE_BYTES) into numbered copies in the run's scratch directory and
// digests the ordered facts of all entries into the manifest's source hash.
// Validation rescans the working tree and fails when that digest changed.
// Both run on the caller's thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "dravik/declbase/manifest.h"

namespace dravik::declbase {

// The line that reports a file left out because its name is not valid
// UTF-8 (with a line feed): "warning: skipped "<name>": its name is not
// valid UTF-8 — rename it to index it", invalid bytes shown as U+FFFD.
std::string undecodable_name_warning(std::string_view path);

// Creates `scratch` (with parents) when missing and returns the manifest.
// Prints undecodable_name_warning() on standard error for each tracked file
// whose name is not valid UTF-8.
// Throws SourceCaptureError when git fails on `repo_path`, a tracked path
// escapes it, or an eligible file disappears or cannot be read; OsError when
// a copy cannot be written.
SourceManifest capture_sources(const std::filesystem::path& repo_path,
                               const std::filesystem::path& scratch);

// Returns when the working tree still yields `manifest.source_hash`; throws
// SourceChangedError "tracked sources changed since capture in <repo_path>"
// otherwise. Git failures and escaping paths raise SourceCaptureError.
// Must run before anything extracted from the manifest is published.
void validate_sources(const std::filesystem::path& repo_path, const SourceManifest& manifest);

}  // namespace dravik::declbase
