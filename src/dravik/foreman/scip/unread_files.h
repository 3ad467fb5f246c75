// The tracked files no SCIP indexer reads: documentation and images, told
// by their extension (README.md, CHANGES.rst, a logo). A commit that
// changes only such files leaves every attempt's result as it was, so what
// an attempt is made from (reuse.h) leaves them out, and such a commit takes
// the previous attempt's tables without running a SCIP program.
#pragma once

#include <string_view>

namespace dravik::foreman {

// Whether no SCIP indexer reads the tracked file at the repository path
// `path` (extensions are compared without regard to case).
bool no_scip_indexer_reads(std::string_view path);

}  // namespace dravik::foreman
