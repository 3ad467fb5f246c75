// Repairs of a decoded SCIP index, applied before the converter reads it.
// Private to the unpacker unit (callers go through index_rewrite.h); each
// repair changes only the message it is given. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

#include "dravik/unpacker/index_rewrite.h"

namespace scip {
class Index;
}

namespace dravik::unpacker::detail {

// Gives every global symbol that has a definition occurrence but no
// SymbolInformation anywhere in the index's documents a bare one (the symbol
// alone), appended to the document of its first such definition. The
// converter refuses a definition without one; local symbols and empty symbol
// strings are left alone, as it leaves them. Returns the number added.
std::size_t add_missing_symbol_information(scip::Index& index);

// Removes every document whose relative path is not in `keep`, with its
// occurrences and SymbolInformation: an indexer reads the working tree, so
// it also indexes untracked and ignored files and follows symbolic links out
// of the repository. Of documents sharing a path only the first stays (a
// file that two projects include is indexed by both). Returns the number
// removed.
std::size_t keep_only_documents(scip::Index& index, const std::unordered_set<std::string>& keep);

// Gives the Import role to every occurrence that is no definition and
// starts inside one of the import statements `imports` names for its
// document. Returns the number of occurrences changed.
std::size_t mark_import_occurrences(scip::Index& index, const ImportStatements& imports);

// For each declaration `supertypes` names in a document: every global
// symbol defined at the start of its name gets, in its SymbolInformation
// (added to the document when it has none), an implementation relationship
// to every global symbol referenced at the start of one of its supertypes'
// names, unless it has one to that symbol already (then that one is marked
// an implementation). A symbol is never made its own supertype. Returns the
// number of relationships added or marked.
std::size_t add_declared_supertypes(scip::Index& index, const DeclaredSupertypesOf& supertypes);

}  // namespace dravik::unpacker::detail
