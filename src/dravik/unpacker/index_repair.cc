/*
 * Repairs a decoded SCIP index in place using per-file source facts (FactsByPath). Each pass walks
 * the documents and converts between the byte columns compared with the facts and the document's
 * own column unit through LineColumns. It matches facts to occurrences by where they start, then
 * adds references, roles, syntax kinds, enclosing ranges, symbol information or implementation
 * relationships. Each pass returns how many items it changed; passes that append occurrences
 * re-sort the document with sort_occurrences before returning.
 */
#include "dravik/unpacker/index_repair.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dravik/symbols/parse_symbol.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/keep_in_place.h"
#include "dravik/unpacker/module_table.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

// Symbols beginning "local " are left out of matching by the passes below, which work on global
// symbols only.
bool is_local_symbol(const std::string& symbol) { return symbol.starts_with("local "); }

// True when `name` stands in a SCIP descriptor as it is, without backticks.
bool is_plain_name(const std::string& name) {
  // Accepts only ASCII letters, digits and underscore; an empty name is not plain.
  // restore_top_level_definitions skips any name that fails this, since it splices the name into a
  // symbol as it is.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// place_overload_definitions for one document.
std::size_t place_overloads(scip::Document& document,
                            const std::vector<OverloadedFunction>& overloads,
                            const LineColumns& lines) {
  // The occurrences of global symbols by where they start.
  std::map<std::pair<std::int32_t, std::int32_t>, std::vector<scip::Occurrence*>> at;
  // Pointers into the repeated field stay valid because this function only changes roles and
  // ranges and never adds or removes occurrences.
  for (scip::Occurrence& occurrence : *document.mutable_occurrences()) {
    if (occurrence.symbol().empty() || is_local_symbol(occurrence.symbol())) continue;
    if (const auto start = byte_start(occurrence, lines)) at[*start].push_back(&occurrence);
  }
  auto occurrence_of = [&](const TextRange& name, const std::string* symbol) -> scip::Occurrence* {
    const auto found_at = at.find({name.start_line, name.start_character});
    if (found_at == at.end()) return nullptr;
    for (scip::Occurrence* occurrence : found_at->second) {
      // A null symbol takes the first global occurrence at that start; otherwise it takes the
      // first whose symbol matches.
      if (!symbol || occurrence->symbol() == *symbol) return occurrence;
    }
    return nullptr;
  };
  std::size_t placed = 0;
  for (const OverloadedFunction& function : overloads) {
    // The implementation is found by position alone. Each signature must then carry its symbol, so
    // an occurrence of another symbol at a signature's name is left alone.
    scip::Occurrence* implementation = occurrence_of(function.implementation, nullptr);
    const auto extent = unit_range(function.implementation_extent, lines);
    if (!implementation || !extent) continue;
    implementation->set_symbol_roles(implementation->symbol_roles() | SymbolRoles::DEFINITION);
    set_enclosing_range(*implementation, *extent);
    for (const TextRange& signature : function.signatures) {
      if (scip::Occurrence* declared = occurrence_of(signature, &implementation->symbol())) {
        declared->set_symbol_roles(declared->symbol_roles() | SymbolRoles::DEFINITION);
        // Each matching signature is marked as a definition too, and any enclosing range it had is
        // removed.
        clear_enclosing_range(*declared);
      }
    }
    // Counts functions, not signatures, and only those whose implementation was found and whose
    // extent converted.
    ++placed;
  }
  return placed;
}

// Calls `repair(document, facts, lines)` for each document whose facts hold
// some of `list`, and returns the sum of what it returns.
template <class List, class Repair>
std::size_t repair_documents(scip::Index& index, const FactsByPath& facts,
                             const List SourceFacts::*list, Repair repair) {
  // list points at a SourceFacts member, so one helper serves every pass keyed on a different fact
  // list. A document with no facts or an empty list never reaches repair; every other one gets a
  // fresh LineColumns in its own column unit.
  std::size_t changed = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const auto found = facts.find(document.relative_path());
    if (found == facts.end() || (found->second.*list).empty()) continue;
    changed +=
        repair(document, found->second, LineColumns(found->second.text, column_unit(document)));
  }
  return changed;
}

}  // namespace

std::optional<std::array<std::int32_t, 4>> unit_range(const TextRange& range,
                                                      const LineColumns& lines) {
  // Only the columns are converted and the lines are kept, giving {start_line, start column,
  // end_line, end column}. The result is nullopt when either column cannot be converted.
  const auto start = lines.unit_column(range.start_line, range.start_character);
  const auto end = lines.unit_column(range.end_line, range.end_character);
  if (!start || !end) return std::nullopt;
  return std::array{range.start_line, *start, range.end_line, *end};
}

// The legacy range fields are deprecated in the schema, but an indexer that
// writes its ranges there expects its extents there too.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void set_enclosing_range(scip::Occurrence& occurrence, const std::array<std::int32_t, 4>& extent) {
  // Clearing first means an earlier extent in either form is replaced, not added to. An occurrence
  // with the legacy repeated range gets the four numbers in the legacy enclosing_range; any other
  // gets the typed multi-line form.
  clear_enclosing_range(occurrence);
  if (occurrence.range_size() > 0) {
    for (std::int32_t value : extent) occurrence.add_enclosing_range(value);
    return;
  }
  scip::MultiLineRange* range = occurrence.mutable_multi_line_enclosing_range();
  range->set_start_line(extent[0]);
  range->set_start_character(extent[1]);
  range->set_end_line(extent[2]);
  range->set_end_character(extent[3]);
}
#pragma GCC diagnostic pop

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// Removes both the legacy and the typed enclosing range, so no extent is left in either form.
void clear_enclosing_range(scip::Occurrence& occurrence) {
  occurrence.clear_enclosing_range();
  occurrence.clear_typed_enclosing_range();
}
#pragma GCC diagnostic pop

std::size_t add_missing_symbol_information(scip::Index& index) {
  // Gathers the symbols every document already describes before adding anything, so a symbol
  // described in one document is not described again in another.
  std::unordered_set<std::string> known;
  for (const scip::Document& document : index.documents()) {
    for (const scip::SymbolInformation& info : document.symbols()) known.insert(info.symbol());
  }
  std::size_t added = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      const std::string& symbol = occurrence.symbol();
      // Only definitions of global symbols that nothing describes yet get a SymbolInformation
      // holding just the symbol, in the document of the first such definition. Adding the symbol
      // to known stops a later definition from adding a second one.
      if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) == 0 || symbol.empty() ||
          is_local_symbol(symbol) || known.contains(symbol)) {
        continue;
      }
      document.add_symbols()->set_symbol(symbol);
      known.insert(symbol);
      ++added;
    }
  }
  return added;
}

std::size_t keep_only_documents(scip::Index& index, const std::unordered_set<std::string>& keep) {
  std::unordered_set<std::string> seen;
  return static_cast<std::size_t>(
      keep_in_place(*index.mutable_documents(), [&](int, const scip::Document& document) {
        const std::string& path = document.relative_path();
        // A document is kept when its path is in keep and it is the first document with that path;
        // later documents with the same path are dropped.
        return keep.contains(path) && seen.insert(path).second;
      }));
}

ColumnUnit column_unit(const scip::Document& document) {
  // UTF-8 and UTF-32 map to their own units; every other value, an unspecified encoding included,
  // is read as UTF-16.
  switch (document.position_encoding()) {
    case scip::UTF8CodeUnitOffsetFromLineStart:
      return ColumnUnit::utf8_bytes;
    case scip::UTF32CodeUnitOffsetFromLineStart:
      return ColumnUnit::utf32_units;
    default:
      return ColumnUnit::utf16_units;
  }
}

bool within_any(const std::vector<TextRange>& ranges,
                const std::pair<std::int32_t, std::int32_t>& start) {
  // Ranges are half-open and compared as (line, column) pairs. For a range from (2, 4) to (3, 0),
  // the start (2, 50) lies within it, while (3, 0) does not.
  return std::any_of(ranges.begin(), ranges.end(), [&](const TextRange& range) {
    return std::pair{range.start_line, range.start_character} <= start &&
           start < std::pair{range.end_line, range.end_character};
  });
}

std::optional<std::pair<std::int32_t, std::int32_t>> byte_start(const scip::Occurrence& occurrence,
                                                                const LineColumns& lines) {
  // Fewer than three stored numbers means no usable start. The column is converted from the
  // document's unit to bytes so it compares with the TextRange starts of the facts.
  const std::vector<std::int32_t> range = occurrence_range(occurrence);
  if (range.size() < 3) return std::nullopt;
  const auto column = lines.byte_column(range[0], range[1]);
  if (!column) return std::nullopt;
  return std::pair{range[0], *column};
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
scip::Occurrence& add_reference(scip::Document& document, const std::string& symbol,
                                std::int32_t line, std::int32_t start, std::int32_t end) {
  // The range form follows the document's first occurrence: the legacy repeated range if it uses
  // one, otherwise the typed single-line range, which an empty document also gets.
  const bool legacy = document.occurrences_size() > 0 && document.occurrences(0).range_size() > 0;
  scip::Occurrence* occurrence = document.add_occurrences();
  occurrence->set_symbol(symbol);
  // Only READ_ACCESS is set. The occurrence is appended at the end, so callers sort afterwards.
  occurrence->set_symbol_roles(SymbolRoles::READ_ACCESS);
  if (legacy) {
    for (std::int32_t value : {line, start, end}) occurrence->add_range(value);
    return *occurrence;
  }
  scip::SingleLineRange* range = occurrence->mutable_single_line_range();
  range->set_line(line);
  range->set_start_character(start);
  range->set_end_character(end);
  return *occurrence;
}
#pragma GCC diagnostic pop

void sort_occurrences(scip::Document& document) {
  // Occurrences with fewer than two range numbers sort as (-1, -1), before every real position.
  // stable_sort keeps those, and any occurrences sharing a start, in their former order.
  auto start_of = [](const scip::Occurrence& occurrence) {
    const std::vector<std::int32_t> range = occurrence_range(occurrence);
    return range.size() < 2 ? std::pair{-1, -1} : std::pair{range[0], range[1]};
  };
  auto* occurrences = document.mutable_occurrences();
  std::stable_sort(occurrences->begin(), occurrences->end(),
                   [&](const scip::Occurrence& a, const scip::Occurrence& b) {
                     return start_of(a) < start_of(b);
                   });
}

std::size_t add_import_alias_references(scip::Index& index, const FactsByPath& facts) {
  // For each aliased import whose name has a global occurrence and whose alias has none, adds a
  // reference to the name's symbol over the alias.
  return repair_documents(
      index, facts, &SourceFacts::aliased_imports,
      [](scip::Document& document, const SourceFacts& found, const LineColumns& lines) {
        // The global symbols of the occurrences by where they start.
        std::map<std::pair<std::int32_t, std::int32_t>, std::string> at;
        for (const scip::Occurrence& occurrence : document.occurrences()) {
          if (occurrence.symbol().empty() || is_local_symbol(occurrence.symbol())) continue;
          if (const auto start = byte_start(occurrence, lines)) {
            // emplace keeps the first global symbol that starts at a position.
            at.emplace(*start, occurrence.symbol());
          }
        }
        std::size_t added = 0;
        for (const AliasedImport& imported : found.aliased_imports) {
          const auto name = at.find({imported.name.start_line, imported.name.start_character});
          const TextRange& alias = imported.alias;
          // An alias that already has an occurrence does not get a second one.
          if (name == at.end() || at.contains({alias.start_line, alias.start_character})) {
            continue;
          }
          const auto range = unit_range(alias, lines);
          // add_reference writes a single line, so an alias that spans lines, or whose columns
          // cannot be converted, is skipped.
          if (!range || alias.start_line != alias.end_line) continue;
          add_reference(document, name->second, alias.start_line, (*range)[1], (*range)[3]);
          ++added;
        }
        if (added > 0) sort_occurrences(document);
        return added;
      });
}

std::size_t mark_import_occurrences(scip::Index& index, const FactsByPath& facts) {
  return repair_documents(
      index, facts, &SourceFacts::import_statements,
      [](scip::Document& document, const SourceFacts& found, const LineColumns& lines) {
        std::size_t marked = 0;
        for (scip::Occurrence& occurrence : *document.mutable_occurrences()) {
          const std::int32_t roles = occurrence.symbol_roles();
          // Definitions and occurrences that are already imports keep their roles. Any other
          // occurrence whose start falls inside an import statement's range gains IMPORT; one
          // whose start cannot be converted is left alone.
          if ((roles & (SymbolRoles::DEFINITION | SymbolRoles::IMPORT)) != 0) continue;
          const auto start = byte_start(occurrence, lines);
          if (start && within_any(found.import_statements, *start)) {
            occurrence.set_symbol_roles(roles | SymbolRoles::IMPORT);
            ++marked;
          }
        }
        return marked;
      });
}

std::size_t mark_called_names(scip::Index& index, const FactsByPath& facts) {
  return repair_documents(
      index, facts, &SourceFacts::called_names,
      [](scip::Document& document, const SourceFacts& found, const LineColumns& lines) {
        // Starts must match exactly: an occurrence is marked only when it begins where a called
        // name begins, not merely inside one.
        std::set<std::pair<std::int32_t, std::int32_t>> called;
        for (const TextRange& name : found.called_names) {
          called.emplace(name.start_line, name.start_character);
        }
        std::size_t marked = 0;
        for (scip::Occurrence& occurrence : *document.mutable_occurrences()) {
          // Definitions, imports and occurrences already marked IdentifierFunction are skipped, so
          // each counted mark is a real change.
          if ((occurrence.symbol_roles() & (SymbolRoles::DEFINITION | SymbolRoles::IMPORT)) != 0 ||
              occurrence.syntax_kind() == scip::IdentifierFunction) {
            continue;
          }
          const auto start = byte_start(occurrence, lines);
          if (start && called.contains(*start)) {
            occurrence.set_syntax_kind(scip::IdentifierFunction);
            ++marked;
          }
        }
        return marked;
      });
}

std::size_t place_overload_definitions(scip::Index& index, const FactsByPath& facts) {
  // Delegates to place_overloads for each document with overload facts; the count is of functions
  // whose definitions were placed.
  return repair_documents(
      index, facts, &SourceFacts::overloads,
      [](scip::Document& document, const SourceFacts& found, const LineColumns& lines) {
        return place_overloads(document, found.overloads, lines);
      });
}

namespace {

using Start = std::pair<std::int32_t, std::int32_t>;

// The global symbols of the occurrences that start at each position, the
// definitions and the references apart.
struct SymbolsAt {
  // Keyed by the line and column each occurrence stores, in the document's own unit and without
  // byte_start's conversion. Several global symbols can start at one position.
  std::map<Start, std::vector<std::string>> defined;
  std::map<Start, std::vector<std::string>> referenced;

  explicit SymbolsAt(const scip::Document& document) {
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      const std::vector<std::int32_t> range = occurrence_range(occurrence);
      const std::string& symbol = occurrence.symbol();
      if (range.size() < 3 || symbol.empty() || is_local_symbol(symbol)) continue;
      auto& at = (occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0 ? defined : referenced;
      at[{range[0], range[1]}].push_back(symbol);
    }
  }

  static const std::vector<std::string>& at(const std::map<Start, std::vector<std::string>>& map,
                                            const TextRange& name) {
    // A static empty vector lets a missing position be returned by reference.
    static const std::vector<std::string> none;
    const auto found = map.find({name.start_line, name.start_character});
    return found == map.end() ? none : found->second;
  }
};

// Returns the existing SymbolInformation for symbol, or appends one that holds only the symbol.
scip::SymbolInformation& information_of(scip::Document& document, const std::string& symbol) {
  for (scip::SymbolInformation& info : *document.mutable_symbols()) {
    if (info.symbol() == symbol) return info;
  }
  scip::SymbolInformation* added = document.add_symbols();
  added->set_symbol(symbol);
  return *added;
}

// Gives `info` an implementation relationship to `supertype`; false when it
// had one.
bool relate(scip::SymbolInformation& info, const std::string& supertype) {
  // Returns true only when the relationship is new or has just gained the implementation flag, so
  // callers count real changes. Other flags on an existing relationship are kept.
  for (scip::Relationship& relationship : *info.mutable_relationships()) {
    if (relationship.symbol() != supertype) continue;
    if (relationship.is_implementation()) return false;
    relationship.set_is_implementation(true);
    return true;
  }
  scip::Relationship* added = info.add_relationships();
  added->set_symbol(supertype);
  added->set_is_implementation(true);
  return true;
}

}  // namespace

std::size_t add_declared_supertypes(scip::Index& index, const DeclaredSupertypesOf& supertypes) {
  std::size_t added = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    // supertypes is called once per document with its path; an empty result skips the document
    // without building SymbolsAt.
    const std::vector<DeclaredSupertypes> declarations = supertypes(document.relative_path());
    if (declarations.empty()) continue;
    const SymbolsAt symbols(document);
    for (const DeclaredSupertypes& declaration : declarations) {
      for (const std::string& type : SymbolsAt::at(symbols.defined, declaration.name)) {
        for (const TextRange& name : declaration.supertypes) {
          for (const std::string& supertype : SymbolsAt::at(symbols.referenced, name)) {
            // Every type defined at the declaration's name is related to every symbol referenced
            // at each supertype name, except itself. Because relate returns false for an existing
            // implementation, a repeated run adds nothing to the count.
            if (supertype != type && relate(information_of(document, type), supertype)) ++added;
          }
        }
      }
    }
  }
  return added;
}

std::size_t restore_top_level_definitions(scip::Index& index, const FactsByPath& facts) {
  return repair_documents(
      index, facts, &SourceFacts::top_level_definitions,
      [](scip::Document& document, const SourceFacts& found, const LineColumns& lines) {
        constexpr std::string_view kModuleLeaf = "__init__:";
        std::string module_symbol;
        std::string package;
        std::set<std::string> defined;
        // Pointers into the occurrences stay valid because this pass rewrites occurrences in place
        // and never adds any; information_of adds only symbol information.
        std::map<std::pair<std::int32_t, std::int32_t>, std::vector<scip::Occurrence*>> at;
        for (scip::Occurrence& occurrence : *document.mutable_occurrences()) {
          const std::string& symbol = occurrence.symbol();
          if (symbol.empty() || is_local_symbol(symbol)) continue;
          if (const auto start = byte_start(occurrence, lines)) at[*start].push_back(&occurrence);
          if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) == 0) continue;
          defined.insert(symbol);
          const auto parsed = symbols::parse_symbol(symbol);
          // The module's own symbol is the first definition that ends in "__init__:", parses, and
          // satisfies module_named. Its package separates occurrences of this package from those
          // of others.
          if (module_symbol.empty() && symbol.ends_with(kModuleLeaf) && parsed &&
              module_named(*parsed)) {
            module_symbol = symbol;
            package = parsed->package;
          }
        }
        // Without a module symbol no new symbol can be built, so the document is left unchanged.
        if (module_symbol.empty()) return std::size_t{0};
        // The prefix is the module symbol without its "__init__:" leaf. For example, a module
        // symbol ending "m/__init__:" gives a prefix ending "m/"; a class Client then becomes that
        // prefix plus "Client#", and a function f that prefix plus "f().".
        const std::string prefix =
            module_symbol.substr(0, module_symbol.size() - kModuleLeaf.size());
        std::size_t restored = 0;
        for (const TopLevelDefinition& definition : found.top_level_definitions) {
          const auto named = at.find({definition.name.start_line, definition.name.start_character});
          if (named == at.end()) continue;
          scip::Occurrence& occurrence = *named->second.front();
          const bool has_definition = std::any_of(
              named->second.begin(), named->second.end(),
              [](auto* other) { return (other->symbol_roles() & SymbolRoles::DEFINITION) != 0; });
          const auto parsed = symbols::parse_symbol(occurrence.symbol());
          const std::vector<std::int32_t> range = occurrence_range(occurrence);
          // A name is rewritten only when all of these hold: nothing at its start is a definition
          // yet, its first occurrence's symbol parses to another package, and its range is the
          // three-number single-line form. The text lines.slice gives for that range must also
          // equal the parsed name, and that name must be plain.
          if (has_definition || !parsed || parsed->package == package || range.size() != 3 ||
              lines.slice(range[0], range[1], range[2]) != parsed->name ||
              !is_plain_name(parsed->name)) {
            continue;
          }
          const std::string symbol = prefix + parsed->name + (definition.is_class ? "#" : "().");
          const auto extent = unit_range(definition.extent, lines);
          // A symbol already defined in the document, or an extent that cannot be converted,
          // leaves the occurrence as it was.
          if (defined.contains(symbol) || !extent) continue;
          // The occurrence keeps its other roles and its range; only its symbol changes and
          // DEFINITION is added.
          occurrence.set_symbol(symbol);
          occurrence.set_symbol_roles(occurrence.symbol_roles() | SymbolRoles::DEFINITION);
          set_enclosing_range(occurrence, *extent);
          defined.insert(symbol);
          // Each symbol starting at a base's position becomes an implementation relationship of
          // the new symbol; these relationships are not counted in restored.
          for (const TextRange& base : definition.bases) {
            const auto based = at.find({base.start_line, base.start_character});
            if (based == at.end()) continue;
            for (const scip::Occurrence* reference : based->second) {
              if (reference->symbol() != symbol) {
                relate(information_of(document, symbol), reference->symbol());
              }
            }
          }
          ++restored;
        }
        return restored;
      });
}

// Works in two passes. The first, over documents with property facts, gathers the symbols of
// occurrences on property function names, plus the name starts and decorator ranges to skip in
// each document. The second marks the remaining uses of those symbols, in any document with facts,
// as IdentifierFunction.
std::size_t mark_property_accesses(scip::Index& index, const FactsByPath& facts) {
  // The property functions' names and decorators of each document, and the
  // symbols of the occurrences on those names.
  std::set<std::string> properties;
  // Keyed by document address, which stays valid because the second loop walks the same documents
  // and none are added or removed in between.
  std::map<const scip::Document*,
           std::pair<std::set<std::pair<std::int32_t, std::int32_t>>, std::vector<TextRange>>>
      skipped;
  for (const scip::Document& document : index.documents()) {
    const auto found = facts.find(document.relative_path());
    if (found == facts.end() || found->second.properties.empty()) continue;
    auto& [names, decorators] = skipped[&document];
    for (const PropertyFunction& function : found->second.properties) {
      names.emplace(function.name.start_line, function.name.start_character);
      decorators.insert(decorators.end(), function.decorators.begin(), function.decorators.end());
    }
    const LineColumns lines(found->second.text, column_unit(document));
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      const auto start = byte_start(occurrence, lines);
      if (start && names.contains(*start) && !occurrence.symbol().empty() &&
          !is_local_symbol(occurrence.symbol())) {
        properties.insert(occurrence.symbol());
      }
    }
  }
  // Without any property symbol, no document needs the second pass.
  if (properties.empty()) return 0;
  std::size_t marked = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const auto found = facts.find(document.relative_path());
    // A document without facts is skipped, since LineColumns needs its source text to convert
    // columns.
    if (found == facts.end()) continue;
    const auto skip = skipped.find(&document);
    const LineColumns lines(found->second.text, column_unit(document));
    for (scip::Occurrence& occurrence : *document.mutable_occurrences()) {
      if (!properties.contains(occurrence.symbol()) ||
          (occurrence.symbol_roles() & (SymbolRoles::DEFINITION | SymbolRoles::IMPORT)) != 0 ||
          occurrence.syntax_kind() == scip::IdentifierFunction) {
        continue;
      }
      const auto start = byte_start(occurrence, lines);
      // Occurrences on a property's own name or inside its decorators are left as they are;
      // documents without property facts have nothing to skip.
      if (!start || (skip != skipped.end() && (skip->second.first.contains(*start) ||
                                               within_any(skip->second.second, *start)))) {
        continue;
      }
      occurrence.set_syntax_kind(scip::IdentifierFunction);
      ++marked;
    }
  }
  return marked;
}

}  // namespace dravik::unpacker::detail
