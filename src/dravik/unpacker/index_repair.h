// Repairs of a decoded SCIP index, applied before the converter reads it.
// Private to the unpacker unit (callers go through index_rewrite.h); each
// repair changes only the message it is given. Thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dravik/unpacker/index_rewrite.h"
#include "dravik/unpacker/line_columns.h"
#include "dravik/unpacker/source_facts_record.h"

namespace scip {
class Document;
class Index;
class Occurrence;
}  // namespace scip

namespace dravik::unpacker::detail {

// The facts of the documents that have some, by relative path.
using FactsByPath = std::map<std::string, SourceFacts>;

// The unit the document's positions count characters in; an index that
// names none counts UTF-16 code units, as the indexers that leave it out do.
ColumnUnit column_unit(const scip::Document& document);

// The start of `occurrence` as a line and a byte column of `lines`; nullopt
// when its range is malformed or lies outside the text.
std::optional<std::pair<std::int32_t, std::int32_t>> byte_start(const scip::Occurrence& occurrence,
                                                                const LineColumns& lines);

// Gives every global symbol that has a definition occurrence but no
// SymbolInformation anywhere in the index's documents a bare one (the symbol
// alone), appended to the document of its first such definition. The
// converter refuses a definition without one; local symbols and empty symbol
// strings are left alone, as it leaves them. Returns the number added.
std::size_t add_missing_symbol_information(scip::Index& index);

// True when (line, byte column) `start` lies in one of `ranges`.
bool within_any(const std::vector<TextRange>& ranges,
                const std::pair<std::int32_t, std::int32_t>& start);

// Removes every document whose relative path is not in `keep`, with its
// occurrences and SymbolInformation: an indexer reads the working tree, so
// it also indexes untracked and ignored files and follows symbolic links out
// of the repository. Of documents sharing a path only the first stays (a
// file that two projects include is indexed by both). Returns the number
// removed.
std::size_t keep_only_documents(scip::Index& index, const std::unordered_set<std::string>& keep);

// Removes the extent of `occurrence`, whichever field holds it.
void clear_enclosing_range(scip::Occurrence& occurrence);

// `range` (byte columns) in the units of `lines`: start line, start
// character, end line, end character; nullopt when it lies outside the text.
std::optional<std::array<std::int32_t, 4>> unit_range(const TextRange& range,
                                                      const LineColumns& lines);

// Sets the extent of `occurrence` in the form its own range has.
void set_enclosing_range(scip::Occurrence& occurrence, const std::array<std::int32_t, 4>& extent);

// Appends a reference (ReadAccess) of `symbol` on `line` from `start` to
// `end`, counted in the document's unit, in the range form its occurrences
// have, and returns it.
scip::Occurrence& add_reference(scip::Document& document, const std::string& symbol,
                                std::int32_t line, std::int32_t start, std::int32_t end);

// Orders the document's occurrences by where they start, stably.
void sort_occurrences(scip::Document& document);

// Gives the alias of `from m import name as alias` the reference the
// indexer gives `name` when it gives the alias none: both names stand for
// the imported symbol (a package re-exports it under the alias). Returns
// the number of references added.
std::size_t add_import_alias_references(scip::Index& index, const FactsByPath& facts);

// Gives the Import role to every occurrence that is no definition and
// starts inside one of the import statements of its document. Returns the
// number of occurrences changed.
std::size_t mark_import_occurrences(scip::Index& index, const FactsByPath& facts);

// Gives every reference that starts where a called name does the syntax
// kind IdentifierFunction: the name is called there (a class so named is
// instantiated). Returns the number of occurrences changed.
std::size_t mark_called_names(scip::Index& index, const FactsByPath& facts);

// Gives the syntax kind IdentifierFunction to every reading or assignment
// of a property, in every document with facts: it runs the property's
// function. A property is the symbol of an occurrence on the name of a
// PropertyFunction; its definitions, imports, the names of its other
// functions and its uses inside their decorators (`@name.setter`) are no
// such access. Returns the number of occurrences changed.
std::size_t mark_property_accesses(scip::Index& index, const FactsByPath& facts);

// Makes the implementation of each overloaded function its definition,
// with the implementation's extent, and each @overload signature a
// definition without an extent (a declaration without a body): an indexer
// that defines the function at its first signature leaves the
// implementation a mere reference, and the function's extent a signature's.
// Returns the number of functions changed.
std::size_t place_overload_definitions(scip::Index& index, const FactsByPath& facts);

// Makes each class and function a module's own statements define
// (SourceFacts::top_level_definitions) defined where its name stands when
// the indexer recorded that name as a mere reference to another package's
// symbol of the same name (scip-python takes `class ConnectionError(...)`
// of a module for a use of the builtin): the occurrence gets the module's
// own symbol of the name (`pkg.mod`/ConnectionError#, ...()." for a
// function), the Definition role and the definition's extent, and a class
// so defined the symbols referenced at its bases as supertypes
// (implementation relationships). A symbol the
// document defines already (a second definition of a name, which the
// indexer rightly takes for a use of the first) is left alone, as are
// documents without their module's own symbol. Returns the number of
// definitions so placed.
std::size_t restore_top_level_definitions(scip::Index& index, const FactsByPath& facts);

// For each declaration `supertypes` names in a document: every global
// symbol defined at the start of its name gets, in its SymbolInformation
// (added to the document when it has none), an implementation relationship
// to every global symbol referenced at the start of one of its supertypes'
// names, unless it has one to that symbol already (then that one is marked
// an implementation). A symbol is never made its own supertype. Returns the
// number of relationships added or marked.
std::size_t add_declared_supertypes(scip::Index& index, const DeclaredSupertypesOf& supertypes);

}  // namespace dravik::unpacker::detail
