// A class stands with its constructors. The TypeScript indexer records
// `new X()` on X's constructor ("…/X#`<constructor>`()."), the Java indexer
// on the constructor it calls ("…/X#`<init>`().", "…/X#`<init>`(+1)." …),
// not on X, so the uses of a class are its own and its constructors', and a
// call of a constructor is a call of the class.
//
// Reads global_symbols through the caller's connection; safe from several
// threads with one connection each.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"

namespace dravik::symbols {

// The class of a constructor symbol; nullopt for any other symbol.
std::optional<std::string> constructed_class(std::string_view symbol);

// The constructors of the classes among `symbols` that the database holds,
// in their order.
std::vector<std::string> class_constructors(sqlite::Database& conn,
                                            const std::vector<std::string>& symbols);

}  // namespace dravik::symbols
