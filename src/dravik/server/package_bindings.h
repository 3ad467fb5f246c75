// What a package-level name means: "requests.Session", "pydantic.BaseModel",
// "zod.ZodString", a name the package's own module does not define but
// binds, as its users import it from there.
//
// A package's module is a Python package's __init__.py or a TypeScript or
// JavaScript index file; it answers to its directory's path ("requests",
// "flask.json", "src/lib") and, when no such module lies above it, to the
// name of its package ("zod"). It binds a name by
//   - an import: `from .sessions import Session`, `from .api import get as
//     fetch` (binds "fetch"), the entries of `__all__`;
//   - a re-export: `export { Client } from "./client"`, `export {
//     _endsWith as endsWith }`, `export { default as Parser }`;
//   - a star import or re-export (`from .main import *`, `export * from
//     "./types"`) of a module that defines the name or binds it in turn.
// The SCIP occurrences of the module stand on the names written there, an
// alias included; the names are read from the working tree where it still
// holds the snapshot's bytes (code_context.h). Where it does not, only
// imports of a symbol under its own name are followed.
//
// Reads through the caller's connection; one call per thread at a time on
// one CodeContext.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/server/code_context.h"

namespace dravik::server {

// A symbol a package's module binds to a name.
struct PackageBinding {
  std::string symbol;  // a global SCIP symbol
  std::string module;  // the path of the package's module that binds it
};

// The symbols the modules that the segments of `name` but its last name
// bind to its last segment, each once, module after module.
// REQUIRES: the snapshot carries SCIP tables.
std::vector<PackageBinding> package_bindings(sqlite::Database& db, CodeContext& code,
                                             std::string_view name);

}  // namespace dravik::server
