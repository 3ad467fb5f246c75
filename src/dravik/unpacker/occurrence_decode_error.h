// OccurrenceDecodeError: a stored SCIP payload could not be decompressed or
// parsed, or a SCIP range is malformed. It never comes with partial data;
// callers surface it as a failure, never as an empty result.
#pragma once

#include "dravik/base/error.h"

namespace dravik::unpacker {

DRAVIK_ERROR_KIND(OccurrenceDecodeError, Error);

}  // namespace dravik::unpacker
