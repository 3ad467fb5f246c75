/*
 * Gives shorthand-property places whose references resolve to nothing the symbol the document
 * binds to that name. It first collects every global symbol defined anywhere in the index. Then,
 * for each document with shorthand facts, it indexes occurrences by byte start and gathers the
 * document's local definitions and its module symbol. For each place with no resolving reference,
 * it looks the property's text up among the document's top-level bindings, which are computed at
 * most once per document. It then rewrites the unresolved references, or adds a reference when the
 * place has none, and re-sorts a document that gained references.
 */
#include "dravik/unpacker/shorthand_properties.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/symbol_package.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

using Start = std::pair<std::int32_t, std::int32_t>;  // line, byte column

bool is_definition(const scip::Occurrence& occurrence) {
  return (occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0;
}

// A module's own symbol ("... src/`util.ts`/") ends with its path's "/".
bool is_module(const std::string& symbol) {
  return symbol.starts_with("scip-typescript ") && symbol.ends_with("`/");
}

// The names one document binds at its top level: by its imports (the name
// an import statement binds last, `b` of `a as b`) and by the declarations
// right inside its module.
std::map<std::string, std::string> top_level_bindings(const scip::Document& document,
                                                      const SourceFacts& facts,
                                                      const LineColumns& lines) {
  // The first module definition gives the prefix for declarations. When there is none, only
  // imports bind names.
  std::string module;
  for (const scip::Occurrence& occurrence : document.occurrences()) {
    if (is_definition(occurrence) && is_module(occurrence.symbol())) {
      module = occurrence.symbol();
      break;
    }
  }
  std::map<std::string, std::string> bound;
  for (const scip::Occurrence& occurrence : document.occurrences()) {
    const std::string& symbol = occurrence.symbol();
    const std::vector<std::int32_t> range = occurrence_range(occurrence);
    const auto start = byte_start(occurrence, lines);
    // Only global, non-module symbols on single-line three-integer ranges can bind a name.
    if (!is_global_symbol(symbol) || is_module(symbol) || range.size() != 3 || !start) continue;
    const auto text = lines.slice(range[0], range[1], range[2]);
    if (!text || text->empty()) continue;
    const std::string name(*text);
    const bool imported = !is_definition(occurrence) && within_any(facts.import_statements, *start);
    // A declaration counts only when its symbol is the module plus the name plus "." (term), "()."
    // (function) or "#" (type). With module "... src/`util.ts`/", `parse` matches "...
    // src/`util.ts`/parse()." but not the class member "... src/`util.ts`/A#parse().".
    const bool declared = is_definition(occurrence) && !module.empty() &&
                          (symbol == module + name + "." || symbol == module + name + "()." ||
                           symbol == module + name + "#");
    // A name that appears more than once keeps the symbol of its last qualifying occurrence in
    // document order.
    if (imported || declared) bound[name] = symbol;
  }
  return bound;
}

}  // namespace

std::size_t attach_shorthand_properties(scip::Index& index, const FactsByPath& facts) {
  std::unordered_set<std::string> defined;  // global symbols the index defines
  for (const scip::Document& document : index.documents()) {
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      if (is_definition(occurrence) && is_global_symbol(occurrence.symbol())) {
        defined.insert(occurrence.symbol());
      }
    }
  }
  std::size_t repaired = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const auto found = facts.find(document.relative_path());
    if (found == facts.end() || found->second.shorthand_properties.empty()) continue;
    const SourceFacts& source = found->second;
    const LineColumns lines(source.text, column_unit(document));
    // Keys are byte starts because the facts' ranges count UTF-8 bytes, whatever column unit the
    // document uses.
    std::map<Start, std::vector<int>> at;  // occurrences by where they start
    std::string module;
    std::unordered_set<std::string> locals;  // the local symbols the document defines
    for (int i = 0; i < document.occurrences_size(); ++i) {
      const scip::Occurrence& occurrence = document.occurrences(i);
      if (const auto start = byte_start(occurrence, lines)) at[*start].push_back(i);
      if (!is_definition(occurrence)) continue;
      if (!is_global_symbol(occurrence.symbol())) locals.insert(occurrence.symbol());
      if (module.empty() && is_module(occurrence.symbol())) module = occurrence.symbol();
    }
    // A reference that names something: a local symbol of the document, a
    // global one the index defines, or one of another file (of another
    // package too).
    auto resolved = [&](const std::string& symbol) {
      if (!is_global_symbol(symbol)) return locals.contains(symbol);
      return defined.contains(symbol) || module.empty() || !symbol.starts_with(module);
    };
    // The property's name is cut with byte columns, matching the facts, while `lines` uses the
    // document's unit.
    const LineColumns bytes(source.text, ColumnUnit::utf8_bytes);
    std::optional<std::map<std::string, std::string>> bindings;
    bool added = false;
    for (const TextRange& place : source.shorthand_properties) {
      std::vector<int> unresolved;
      bool answered = false;
      if (const auto here = at.find({place.start_line, place.start_character}); here != at.end()) {
        // Every reference is collected, but if any one resolves, the place is skipped, so the list
        // is used only when none resolves.
        for (int i : here->second) {
          const scip::Occurrence& occurrence = document.occurrences(i);
          if (is_definition(occurrence)) continue;
          if (resolved(occurrence.symbol())) answered = true;
          unresolved.push_back(i);
        }
      }
      const auto name = bytes.slice(place.start_line, place.start_character, place.end_character);
      if (answered || !name) continue;
      if (!bindings) bindings = top_level_bindings(document, source, lines);
      const auto bound = bindings->find(std::string(*name));
      if (bound == bindings->end()) continue;
      if (unresolved.empty()) {
        // The byte columns are converted to the document's unit. If conversion fails, the place is
        // skipped and not counted.
        const auto start = lines.unit_column(place.start_line, place.start_character);
        const auto end = lines.unit_column(place.start_line, place.end_character);
        if (!start || !end) continue;
        add_reference(document, bound->second, place.start_line, *start, *end);
        added = true;
      }
      // `repaired` counts places, not the references rewritten at a place.
      for (int i : unresolved) document.mutable_occurrences(i)->set_symbol(bound->second);
      ++repaired;
    }
    // Only added references change the order. Renaming a symbol keeps each occurrence's position.
    if (added) sort_occurrences(document);
  }
  return repaired;
}

}  // namespace dravik::unpacker::detail
