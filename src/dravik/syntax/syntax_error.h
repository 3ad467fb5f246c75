// SyntaxDependencyError: a required parser runtime or grammar is missing or
// cannot be loaded. Extraction never turns it into a parse state, so a missing
// grammar can never look like a file without declarations.
#pragma once

#include "dravik/base/error.h"

namespace dravik::syntax {

DRAVIK_ERROR_KIND(SyntaxDependencyError, RuntimeError);

}  // namespace dravik::syntax
