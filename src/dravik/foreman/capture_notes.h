// The notes a run prints about files it captured in an unusual state: files
// in conflict (indexed as the work tree holds them), files outside a sparse
// checkout whose blobs the clone lacks (left out) and paths that hold no
// regular file (left out). Prints on
// standard error; stateless.
#pragma once

#include <string>

#include "dravik/declbase/manifest.h"

namespace dravik::foreman {

// One "note: <slug>: …" line for each kind of file `manifest` holds, if any.
void note_unusual_captures(const std::string& slug, const declbase::SourceManifest& manifest);

}  // namespace dravik::foreman
