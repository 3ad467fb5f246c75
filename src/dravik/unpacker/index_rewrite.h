// The step between a SCIP indexer and `scip expt-convert`: the index file
// the indexer wrote is decoded, mended by the repairs of index_repair.h and
// name_repair.h, and written back in place when anything changed, so the
// converter accepts what it would otherwise refuse and the tables hold what
// the source says. Runs on the caller's thread; the file
// belongs to the caller for the duration of the call.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/unpacker/source_facts_record.h"

namespace dravik::unpacker {

// The index file cannot be read, decoded or written back.
DRAVIK_ERROR_KIND(ScipIndexError, Error);

struct IndexRewriteReport {
  std::size_t symbols_added = 0;          // SymbolInformation given to defined symbols
  std::size_t documents_dropped = 0;      // documents outside `documents`, and repeats
  std::size_t variables_joined = 0;       // scip-python's `m/x.x.` given `m/x.`
  std::size_t imports_marked = 0;         // references given the Import role
  std::size_t names_reattached = 0;       // references moved to the symbol their text names
  std::size_t names_dropped = 0;          // references whose text names no symbol to be found
  std::size_t paths_filled = 0;           // references added along paths of modules
  std::size_t listed_names_filled = 0;    // references added on the names `__all__` lists
  std::size_t stub_names_joined = 0;      // stubs' symbols given the ones their module binds
  std::size_t stub_declarations = 0;      // stubs' names made declarations
  std::size_t undefined_joined = 0;       // symbols used undefined given the defined one
  std::size_t aliases_filled = 0;         // references added on aliases of imported names
  std::size_t calls_marked = 0;           // references marked as called (calls, properties)
  std::size_t meanings_split = 0;         // uses of a type's or a value's name left to one
  std::size_t members_attached = 0;       // namespace members given the symbol exported
  std::size_t shorthands_attached = 0;    // shorthand properties given the name's binding
  std::size_t super_calls_added = 0;      // `super(...)` as calls of the base's constructor
  std::size_t overloads_placed = 0;       // overloaded functions defined at their implementation
  std::size_t definitions_restored = 0;   // definitions taken for uses of another package's name
  std::size_t supertypes_added = 0;       // relationships to declared supertypes
  std::size_t extents_filled = 0;         // definitions given the extent of their declaration
  std::size_t implicit_constructors = 0;  // implicit constructors' definitions removed
  std::size_t constant_body_methods = 0;  // methods of enum constant bodies made global

  bool operator==(const IndexRewriteReport&) const = default;
};

// A type declared with the types it extends, by the ranges of their names
// (the name of `interface A extends B, ns.C<T>`: A; of its supertypes: B
// and C). Columns count as the indexer counts them.
struct DeclaredSupertypes {
  TextRange name;
  std::vector<TextRange> supertypes;

  bool operator==(const DeclaredSupertypes&) const = default;
};

// The declarations of the document at a relative path whose supertypes the
// indexer may leave out (scip-typescript records what a class implements
// or extends, not what an interface extends); empty when the caller knows
// of none.
using DeclaredSupertypesOf =
    std::function<std::vector<DeclaredSupertypes>(const std::string& relative_path)>;

// A declaration the syntax layer found: its name and the whole declaration.
struct DeclarationExtent {
  TextRange name;
  TextRange extent;

  bool operator==(const DeclarationExtent&) const = default;
};

// A document's text with its declarations (byte columns, as the parse tree
// counts them).
struct SyntaxDeclarations {
  std::string text;
  std::vector<DeclarationExtent> declarations;
};

// The declarations of the document at a relative path, for the documents
// whose indexer gives its definitions no extent (scip-java); nullopt for
// the others.
using SyntaxDeclarationsOf =
    std::function<std::optional<SyntaxDeclarations>(const std::string& relative_path)>;

// Rewrites the SCIP index at `path`: when `documents` is given, only the
// documents whose relative path it holds are kept (detail::keep_only_documents),
// and a module's annotated variables get one symbol each (annotated_variables.h).
// When `facts` is given, it is asked once for the facts of each kept
// document, and with them the module definitions the indexer took for uses
// of another package's name are restored, Python stubs are joined to their
// modules (stub_modules.h), symbols used without a definition are joined to
// the one that defines them (undefined_symbols.h), the references whose
// text names another symbol are mended (name_repair.h), the references left
// out along paths of modules are added (module_paths.h), and those on the
// names `__all__` lists (export_lists.h) and on the alias of an imported
// name, overloaded functions are defined at
// their implementation, references inside import statements are marked as
// imports and those that a call calls, or that read or assign a property,
// as called (index_repair.h), and a use of a name both a type and a value
// has counts for the one its place means (meaning_split.h), and a module's
// member used through a namespace import gets the symbol the module exports
// (namespace_members.h), and a shorthand property the binding of its name
// (shorthand_properties.h), and `super(...)` calls the base's constructor
// (super_calls.h). Then
// defined symbols get the SymbolInformation they lack, and when
// `supertypes` is given the types it names get their supertypes as
// relationships (detail::add_declared_supertypes), and when `declarations`
// is given the definitions without an extent get the extent of the
// declaration whose name they stand on (detail::fill_definition_extents),
// so that the code inside a method counts as the method's, and implicit
// constructors lose the definition they have on their class's name
// (detail::drop_implicit_constructors). An index that needs no
// change is left untouched, byte for byte; a changed one replaces the file
// through a temporary sibling and a rename. Throws ScipIndexError "cannot
// rewrite the SCIP index <path>: <why>".
IndexRewriteReport rewrite_scip_index(
    const std::filesystem::path& path,
    const std::optional<std::unordered_set<std::string>>& documents = std::nullopt,
    const SourceFactsOf& facts = {}, const DeclaredSupertypesOf& supertypes = {},
    const SyntaxDeclarationsOf& declarations = {});

}  // namespace dravik::unpacker
