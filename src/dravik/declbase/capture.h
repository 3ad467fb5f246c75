// Capture of a repository's tracked sources and their later validation.
//
// Capture freezes the bytes of every eligible tracked file (at most
// MAX_SOURCE_BYTES) into numbered copies in the run's scratch directory and
// digests the ordered facts of all entries into the manifest's source hash.
// Validation rescans the working tree and fails when that digest changed.
// Both run on the caller's thread.
#pragma once

#include <filesystem>

#include "dravik/declbase/manifest.h"

namespace dravik::declbase {

// Creates `scratch` (with parents) when missing and returns the manifest.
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
