// What a package-level name means: "requests.Session", "pydantic.BaseModel",
// "zod.ZodString", "@vue/compiler-core.NodeTypes", a name the package's own
// module binds, as its users import it from there; and what a name after it
// means inside the bound symbol ("flask.Flask.wsgi_app": a member of the
// class the package binds as Flask).
//
// Which modules a prefix names is package_modules.h's. A module binds a
// name by
//   - an import: `from .sessions import Session`, `from .api import get as
//     fetch` (binds "fetch"), the entries of `__all__`;
//   - a re-export: `export { Client } from "./client"`, `export {
//     _endsWith as endsWith }`, `export { default as Parser }`;
//   - a star import or re-export (`from .main import *`, `export * from
//     "./types"`) of a module that defines the name or binds it in turn;
//   - a namespace (`import * as z from "./external"` with `export { z }`,
//     `export * as z from "./external"`): a name after it is what that
//     module binds ("zod.z.string").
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
#include "dravik/server/tool_repo.h"

namespace dravik::server {

// A symbol a package's module binds to a name.
struct PackageBinding {
  std::string symbol;      // a global SCIP symbol
  std::string module;      // the path of the package's module that binds it
  std::string name = {};   // the name it is bound to
  bool exact_case = true;  // the module was named with the query's case
  // The segments of the query after the bound name: the members of the
  // bound symbol the query means (none for "package.Name").
  std::vector<std::string> members = {};
};

// What `name` means as a package-level name: for the longest prefix of its
// segments (symbols/spelling.h) that names modules binding the next
// segment, the symbols bound so, each once, module after module, with the
// segments after it. Empty when no prefix names such a module.
// REQUIRES: the snapshot carries SCIP tables.
std::vector<PackageBinding> package_bindings(sqlite::Database& db, const RepoSnapshot& snapshot,
                                             CodeContext& code, std::string_view name);

// What `name` means where its first segment is a namespace that a
// package.json's package binds (`z.string` where the package's module
// `export { z }` of `import * as z from "./external"`, or `export * as z
// from`): the first package's bindings, as package_bindings gives them.
// REQUIRES: the snapshot carries SCIP tables.
std::vector<PackageBinding> namespace_bindings(sqlite::Database& db, const RepoSnapshot& snapshot,
                                               CodeContext& code, std::string_view name);

}  // namespace dravik::server
