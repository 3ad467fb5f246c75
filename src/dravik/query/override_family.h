// Methods related by overriding, from the implementation relationships
// scip-typescript records between a class member and the members it
// overrides or implements (type_relations.h). In TypeScript a member
// overriding another names the same slot: renaming one renames all, and a
// call through the base's type may run any override. The family of a
// member is itself, what it overrides or implements (transitively), and
// whatever overrides any of those; a type (a class, an interface) has no
// family, nor has a symbol of another indexer.
//
// Reads through the caller's connection (the reverse relationships are
// cached per database file by type_relations.h); database errors propagate.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"

namespace dravik::query {

// What the member `symbol` overrides or implements, nearest first, without
// `symbol`; empty when it overrides nothing.
std::vector<std::string> overridden_members(sqlite::Database& conn, std::string_view symbol);

// The family of `symbol` without `symbol` itself: what it overrides, then
// every member overriding it or one of those, in discovery order.
std::vector<std::string> override_family(sqlite::Database& conn, std::string_view symbol);

}  // namespace dravik::query
