// What the syntax layer tells the SCIP rewrite about one source file, which
// an indexer's output alone cannot: where its import statements are, which
// names its imports bind, which names it calls, which functions it declares
// by overload signatures, which classes and functions its module defines,
// which names its `__all__` lists. The rewrite (index_rewrite.h) asks for the
// facts of every document once. Plain values; safe to share between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dravik::unpacker {

// A stretch of a source file: 0-based lines, columns counted in bytes of
// the line's UTF-8 text, the end exclusive.
struct TextRange {
  std::int32_t start_line = 0;
  std::int32_t start_character = 0;
  std::int32_t end_line = 0;
  std::int32_t end_character = 0;

  bool operator==(const TextRange&) const = default;
  auto operator<=>(const TextRange&) const = default;
};

// `from <module> import <name> as <bound>` (bound == name without "as").
struct ImportedName {
  std::string module;  // as written; a relative import keeps its leading dots
  std::string name;
  std::string bound;

  bool operator==(const ImportedName&) const = default;
};

// The two names of `from <module> import <name> as <alias>`.
struct AliasedImport {
  TextRange name;
  TextRange alias;

  bool operator==(const AliasedImport&) const = default;
};

// A function declared by @overload signatures and then defined once.
struct OverloadedFunction {
  std::vector<TextRange> signatures;  // the names of the @overload definitions
  TextRange implementation;           // the name of the definition after them
  TextRange implementation_extent;    // the whole definition, decorators included

  bool operator==(const OverloadedFunction&) const = default;
};

// A method that reading or assigning an attribute runs: in Python decorated
// with @property, @cached_property or @<property>.setter (.getter,
// .deleter); in TypeScript and JavaScript an accessor (`get x()`, `set x(v)`).
struct PropertyFunction {
  TextRange name;
  std::vector<TextRange> decorators;

  bool operator==(const PropertyFunction&) const = default;
};

// A class or function defined by a statement of the module itself.
struct TopLevelDefinition {
  TextRange name;
  TextRange extent;  // the whole definition, decorators included
  bool is_class = false;
  // The last names of a class's bases (B of `B`, `m.B`), in order.
  std::vector<TextRange> bases{};

  bool operator==(const TopLevelDefinition&) const = default;
};

// A name listed in `__all__`: the text of a string and the range of the name
// inside its quotes.
struct ListedName {
  std::string name;
  TextRange range;

  bool operator==(const ListedName&) const = default;
};

// `super(...)` in the constructor of a class that extends another.
struct SuperCall {
  TextRange keyword;  // `super`
  TextRange base;     // the last name of the extends clause (B of `ns.B<T>`)

  bool operator==(const SuperCall&) const = default;
};

struct SourceFacts {
  std::string text{};  // the file's bytes
  // True when every occurrence of a global symbol stands on the symbol's
  // own name, or on an alias of it (Python).
  bool names_spelled = false;
  std::vector<TextRange> import_statements{};
  std::vector<TextRange> export_lists{};    // the values of `__all__ = ...` and `__all__ += ...`
  std::vector<ListedName> listed_names{};   // the plain names those values list as strings
  std::set<std::string> import_aliases{};   // the names bound with "as" by import statements
  std::vector<std::string> star_imports{};  // the modules of `from <module> import *`, in order
  std::vector<ImportedName> imported_names{};
  std::vector<AliasedImport> aliased_imports{};  // Python's, in order
  // f of f(...), m of a.m(...), new f(...), @f, @a.m: what the syntax tree calls.
  std::vector<TextRange> called_names{};
  // TypeScript: the names that stand where a type is meant (T of `x: T`,
  // `implements T`, `T<U>`, `ns.T`), and the `export {...}` clauses, where a
  // name means every declaration it names.
  std::vector<TextRange> type_names{};
  std::vector<TextRange> export_clauses{};
  // TypeScript: the names of shorthand properties (`x` of `{ x }`).
  std::vector<TextRange> shorthand_properties{};
  std::vector<SuperCall> super_calls{};
  // The names of each path of two or more plain names joined by dots
  // (`a.b.c`, wherever it is not the start of a longer one), in order.
  std::vector<std::vector<TextRange>> attribute_paths{};
  std::vector<OverloadedFunction> overloads{};
  std::vector<PropertyFunction> properties{};
  std::vector<TopLevelDefinition> top_level_definitions{};
  // Python: the names of every class and function statement, nested ones
  // included (what a stub declares).
  std::vector<TextRange> declared_names{};

  bool operator==(const SourceFacts&) const = default;
};

// The facts of the document at a relative path; nullopt when the caller has
// none (a file it cannot read, a language it does not parse).
using SourceFactsOf = std::function<std::optional<SourceFacts>(const std::string& relative_path)>;

}  // namespace dravik::unpacker
