// Failure kinds of the declaration store. Each carries a fixed message (and,
// where raised over an operating-system failure, that failure as its nested
// cause).
#pragma once

#include "dravik/base/error.h"

namespace dravik::declbase {

// A tracked file cannot be captured: the path is no git repository, an
// eligible file cannot be examined or read, or a tracked path leads outside
// the repository.
DRAVIK_ERROR_KIND(SourceCaptureError, RuntimeError);
// The bytes a capture took of a file are gone: neither the work tree nor
// git's object store holds them any more.
DRAVIK_ERROR_KIND(SourceChangedError, RuntimeError);
// A snapshot row exists but cannot be trusted; readers fail closed instead of
// inventing facts.
DRAVIK_ERROR_KIND(SnapshotCorruptionError, RuntimeError);

}  // namespace dravik::declbase
