// Failures of an indexing run that the command line catches by kind.
//
// MissingBinaryError is an IndexingError (a program of a step is not on
// PATH); NotAGitRepositoryError and UnsupportedLanguageError are unrelated to
// IndexingError and to each other. Each carries its message and nothing else.
#pragma once

#include "dravik/base/error.h"

namespace dravik::foreman {

DRAVIK_ERROR_KIND(IndexingError, Error);
DRAVIK_ERROR_KIND(MissingBinaryError, IndexingError);
DRAVIK_ERROR_KIND(NotAGitRepositoryError, Error);
DRAVIK_ERROR_KIND(UnsupportedLanguageError, Error);

}  // namespace dravik::foreman
