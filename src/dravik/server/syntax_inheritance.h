// Inherited members by the syntax baseline alone: what answers
// "Class.member" for a member the class's bases declare while the snapshot
// has no SCIP type relationships to follow (its SCIP data pending, failed or
// absent). The bases are read from the line that names the class, as
// written there (`class Flask(App):`, `class A extends B<T> implements C {`),
// and looked up by name among the syntax declarations.
//
// Reads through the caller's connection; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/server/code_context.h"
#include "dravik/server/symbol_match.h"

namespace dravik::server {

// The last names of the bases `line` gives the class `name` (App of
// `class Flask(App):`, B of `class A extends ns.B<T> {`), in order; empty
// when it gives none. Keyword arguments (`metaclass=M`) are no base.
std::vector<std::string> written_bases(std::string_view line, std::string_view name);

// For "Class.member" that no declaration is spelt as: the syntax
// declarations of the member in the nearest bases of the classes "Class"
// names with its case that declare one (`Flask.route`: `Scaffold.route`
// through `class Flask(App)` and `class App(Scaffold)`); a package's class
// (`flask.Flask`) is a class of its name in folders of the names before it.
// REQUIRES: the snapshot carries the syntax tables.
std::vector<SymbolMatch> syntax_inherited_member_matches(sqlite::Database& db, CodeContext& code,
                                                         std::string_view name);

}  // namespace dravik::server
