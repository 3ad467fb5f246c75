/*
 * Indexes the symbols of each document's global references by their starting byte position. It
 * then walks each dotted attribute path from SourceFacts one name at a time. A name the indexer
 * already referenced either becomes the current module or ends the path. A name with no reference
 * is looked up in the ModuleTable, first as a submodule of the current module and then as a name
 * the module defines or imports, and it gets a new reference. A document is re-sorted only when a
 * reference was added to it.
 */
#include "dravik/unpacker/module_paths.h"

#include <map>
#include <utility>

#include "dravik/symbols/parse_symbol.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

using Position = std::pair<std::int32_t, std::int32_t>;  // line, byte column

// The module `symbol` names, when it names one.
std::optional<std::string> module_of_symbol(const std::string& symbol) {
  const std::optional<symbols::ParsedSymbol> parsed = symbols::parse_symbol(symbol);
  return parsed ? module_named(*parsed) : std::nullopt;
}

// Adds the references of one document's paths; returns how many.
std::size_t fill_paths(scip::Document& document, const SourceFacts& facts, const LineColumns& lines,
                       const ModuleTable& modules) {
  // The symbols of the references to global symbols, by where they start.
  std::map<Position, std::vector<std::string>> at;
  for (const scip::Occurrence& occurrence : document.occurrences()) {
    const std::string& symbol = occurrence.symbol();
    if (symbol.empty() || symbol.starts_with("local ")) continue;
    // References are keyed by their start in byte columns, so they match the byte positions of the
    // attribute-path names.
    if (const auto start = byte_start(occurrence, lines)) at[*start].push_back(symbol);
  }
  // Attribute paths are in byte columns, so spelling a name needs a byte-unit view. `lines` keeps
  // the document's own units for the columns of the new reference.
  const LineColumns bytes(facts.text, ColumnUnit::utf8_bytes);
  std::size_t added = 0;
  for (const std::vector<TextRange>& path : facts.attribute_paths) {
    std::optional<std::string> module;
    for (const TextRange& name : path) {
      const Position start{name.start_line, name.start_character};
      const auto found = at.find(start);
      if (found != at.end()) {
        // The indexer's own reference decides: a module goes on, anything
        // else ends the path.
        module.reset();
        for (const std::string& symbol : found->second) {
          if ((module = module_of_symbol(symbol))) break;
        }
        // A name the indexer resolved to anything other than a module stops the walk, so nothing
        // is added after a reference to a class or a function.
        if (!module) break;
        continue;
      }
      if (!module) break;  // the path does not start at a module
      const auto spelled = bytes.slice(name.start_line, name.start_character, name.end_character);
      if (!spelled) break;
      const std::string submodule = *module + "." + std::string(*spelled);
      std::optional<std::string> symbol = modules.module_symbol(submodule);
      const bool goes_on = symbol.has_value();
      // For `requests.cookies.RequestsCookieJar`, `requests.cookies` is a module, so the path goes
      // on. `RequestsCookieJar` is then found in that module and becomes the last reference added.
      if (!symbol) symbol = modules.find(*module, std::string(*spelled));
      const auto first = lines.unit_column(name.start_line, name.start_character);
      const auto last = lines.unit_column(name.end_line, name.end_character);
      // A name that spans lines, or whose columns cannot be given in the document's units, ends
      // the path without a reference.
      if (!symbol || !first || !last || name.start_line != name.end_line) break;
      add_reference(document, *symbol, name.start_line, *first, *last);
      ++added;
      if (!goes_on) break;
      module = submodule;
    }
  }
  // New references are appended at the end, so sorting restores the order only when something was
  // added.
  if (added > 0) sort_occurrences(document);
  return added;
}

}  // namespace

std::size_t add_module_path_references(scip::Index& index, const FactsByPath& facts,
                                       const ModuleTable& modules) {
  std::size_t added = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const auto found = facts.find(document.relative_path());
    // Only documents whose facts spell names at reference positions, and that have at least one
    // attribute path, are walked.
    if (found == facts.end() || !found->second.names_spelled ||
        found->second.attribute_paths.empty()) {
      continue;
    }
    added += fill_paths(document, found->second,
                        LineColumns(found->second.text, column_unit(document)), modules);
  }
  return added;
}

}  // namespace dravik::unpacker::detail
