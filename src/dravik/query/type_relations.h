// Supertypes and subtypes from the relationships that SCIP indexers record
// (a class implementing an interface or extending a class, a method
// overriding or implementing another: "is_implementation").
//
// Supertypes are read from the symbol's own relationships payload. An
// indexer may record an override both ways (scip-java's overridden method
// names its overrides as well): a pair of members that name each other
// counts only in the direction in which the override's type derives from
// the overridden member's.
// Subtypes need the reverse direction; it is built once per database file
// (a published snapshot never changes) and kept in a process-wide cache of
// 64 entries, shared between threads. Database errors and
// OccurrenceDecodeError propagate; nothing is cached from a failed build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"

namespace dravik::query {

// The symbols `symbol` implements, in the order the indexer recorded them;
// empty for a symbol without relationships or not in the index.
std::vector<std::string> supertypes(sqlite::Database& conn, std::string_view symbol);

// The symbols that implement `symbol`, in global symbol order.
std::vector<std::string> subtypes(sqlite::Database& conn, std::string_view symbol);

}  // namespace dravik::query
