// Symbols an indexer uses without defining them, where the index defines
// the same thing under another symbol:
//   - scip-python binds the uses of the repository's own package that it
//     resolves through an installed release of it to that release
//     (`Werkzeug 3.1.8 werkzeug.test/EnvironBuilder#` beside the
//     repository's `Werkzeug 3.1.3 werkzeug.test/EnvironBuilder#`);
//   - scip-typescript numbers anonymous type literals per project, so a use
//     from another project names another number
//     (`KyInstance#typeLiteral19:create.` for `KyInstance#typeLiteral0:create.`);
//   - scip-python gives a module's name that a fallback definition rebinds
//     (`from ._main import main` with `def main()` after `except
//     ImportError:`) a symbol of the module's own (`httpx/main().`) that
//     nothing defines.
// Private to the unpacker unit (callers go through index_rewrite.h);
// thread-safe.
#pragma once

#include <cstddef>

#include "dravik/unpacker/index_repair.h"
#include "dravik/unpacker/module_table.h"

namespace dravik::unpacker::detail {

// Renames each global symbol that occurrences use and no occurrence defines
// to the one defined symbol that is the same descriptor of the same package
// (scheme, manager and name; any version; type literals of any number), or,
// failing that, for a top-level name of a module of `modules` of the same
// package, to the symbol the module binds under that name. A symbol with
// several such definitions, or none, stays. Returns the number of symbols
// renamed.
std::size_t join_undefined_symbols(scip::Index& index, const ModuleTable& modules);

}  // namespace dravik::unpacker::detail
