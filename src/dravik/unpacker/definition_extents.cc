/*
 * Rewrites index documents using the syntax layer's declarations, matched to definition
 * occurrences by the (line, byte column) where a declaration's name starts.
 * name_constant_body_methods turns local method definitions inside a global term's declaration
 * into global symbols under that term. fill_definition_extents copies a declaration's extent onto
 * a global definition that lacks one. drop_implicit_constructors deletes constructor definitions
 * lying exactly on their class's definition range. Each pass handles one document at a time and
 * returns a count.
 */
#include "dravik/unpacker/definition_extents.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dravik/symbols/class_constructor.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/index_repair.h"
#include "dravik/unpacker/keep_in_place.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {

namespace {

// Whether (line, byte column) `at` lies in `range`.
bool holds(const TextRange& range, const std::pair<std::int32_t, std::int32_t>& at) {
  // The test is half-open and lexicographic: with range (2, 4)-(5, 0), the position (4, 99) is
  // held and (5, 0) is not.
  return std::pair{range.start_line, range.start_character} <= at &&
         at < std::pair{range.end_line, range.end_character};
}

// Whether the global symbol `symbol` ends in a term descriptor ("…#OPEN.").
bool is_term(const std::string& symbol) {
  // A symbol ending ")." is a method ("…#run()." or "…#run(+1).") and one ending "`." is refused
  // too; "…#OPEN." passes.
  return symbol.ends_with('.') && !symbol.ends_with(").") && !symbol.ends_with("`.");
}

}  // namespace

std::size_t name_constant_body_methods(scip::Index& index,
                                       const SyntaxDeclarationsOf& declarations) {
  std::size_t renamed = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const std::optional<SyntaxDeclarations> found = declarations(document.relative_path());
    if (!found || found->declarations.empty()) continue;
    const LineColumns lines(found->text, column_unit(document));
    // Holds the byte offset where each line begins, so "a\nbc" gives {0, 2}. A name's line start
    // plus its column is its offset in the text.
    std::vector<std::int32_t> line_starts = {0};
    for (std::size_t at = 0; (at = found->text.find('\n', at)) != std::string::npos; ++at) {
      line_starts.push_back(static_cast<std::int32_t>(at + 1));
    }
    std::map<std::pair<std::int32_t, std::int32_t>, const DeclarationExtent*> by_name;
    for (const DeclarationExtent& declaration : found->declarations) {
      by_name.emplace(std::pair{declaration.name.start_line, declaration.name.start_character},
                      &declaration);
    }
    // The extents of the terms defined here, and the locals defined where a
    // method's name starts.
    std::vector<std::pair<std::string, TextRange>> terms;
    std::vector<std::pair<std::string, std::pair<std::int32_t, std::int32_t>>> methods;
    std::map<std::string, std::string> names;  // local symbol -> its name
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) == 0) continue;
      const auto start = byte_start(occurrence, lines);
      // The start must lie on a line of the text, because line_starts is indexed by it below.
      if (!start || static_cast<std::size_t>(start->first) >= line_starts.size()) continue;
      const auto declared = by_name.find(*start);
      if (declared == by_name.end()) continue;
      const std::string& symbol = occurrence.symbol();
      // A global term definition records its declaration's extent as a possible enclosing term.
      if (is_term(symbol) && !symbol.starts_with("local ")) {
        terms.emplace_back(symbol, declared->second->extent);
        continue;
      }
      if (!symbol.starts_with("local ")) continue;
      const std::vector<std::int32_t> range = occurrence_range(occurrence);
      if (range.size() < 3) continue;
      // The name's text runs from the start character to the end character, taken from the third
      // value of a single-line range or the fourth of a multi-line one.
      const auto text = lines.slice(range[0], range[1], range.size() == 3 ? range[2] : range[3]);
      if (!text || text->empty()) continue;
      // A method: "(" follows its name.
      const std::size_t name_end =
          static_cast<std::size_t>(line_starts[static_cast<std::size_t>(start->first)] +
                                   start->second) +
          text->size();
      const std::size_t after = found->text.find_first_not_of(" \t\r\n", name_end);
      if (after == std::string::npos || found->text[after] != '(') continue;
      methods.emplace_back(symbol, *start);
      names.emplace(symbol, std::string(*text));
    }
    // Without both a candidate method and a term there is nothing to rename in this document.
    if (methods.empty() || terms.empty()) continue;
    std::map<std::string, std::string> global;  // local symbol -> its new symbol
    std::map<std::string, int> taken;           // new symbol without disambiguator -> count
    // Of the terms whose extent holds the method's name start, a later one replaces the current
    // choice only when it starts inside the current extent, so a nested term wins over the ones
    // around it.
    for (const auto& [local, start] : methods) {
      const std::pair<std::string, TextRange>* innermost = nullptr;
      for (const auto& term : terms) {
        if (!holds(term.second, start)) continue;
        if (innermost == nullptr ||
            holds(innermost->second, {term.second.start_line, term.second.start_character})) {
          innermost = &term;
        }
      }
      if (innermost == nullptr) continue;
      // E.g. "…/Mode#OPEN." and "run" give "…/Mode#OPEN.run()."; a second method of that name
      // under the same term gets "…run(+1).". taken counts per base, so the numbering follows
      // occurrence order.
      const std::string base = innermost->first + names[local];
      const int count = taken[base]++;
      global.emplace(local, base + (count == 0 ? "()." : "(+" + std::to_string(count) + ")."));
    }
    for (scip::Occurrence& occurrence : *document.mutable_occurrences()) {
      if (const auto to = global.find(occurrence.symbol()); to != global.end()) {
        occurrence.set_symbol(to->second);
      }
    }
    for (scip::SymbolInformation& information : *document.mutable_symbols()) {
      if (const auto to = global.find(information.symbol()); to != global.end()) {
        information.set_symbol(to->second);
      }
    }
    renamed += global.size();
  }
  return renamed;
}

std::size_t fill_definition_extents(scip::Index& index, const SyntaxDeclarationsOf& declarations) {
  std::size_t filled = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const std::optional<SyntaxDeclarations> found = declarations(document.relative_path());
    if (!found || found->declarations.empty()) continue;
    const LineColumns lines(found->text, column_unit(document));
    // The extent of each declaration by the byte start of its name.
    std::map<std::pair<std::int32_t, std::int32_t>, TextRange> extents;
    for (const DeclarationExtent& declaration : found->declarations) {
      extents.emplace(std::pair{declaration.name.start_line, declaration.name.start_character},
                      declaration.extent);
    }
    for (scip::Occurrence& occurrence : *document.mutable_occurrences()) {
      // Skips non-definitions, empty symbols, locals and occurrences that already have an
      // enclosing range, typed or legacy, so an existing extent is never overwritten.
      if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) == 0 ||
          occurrence.symbol().empty() || occurrence.symbol().starts_with("local ") ||
          !occurrence_enclosing_range(occurrence).empty()) {
        continue;
      }
      const auto start = byte_start(occurrence, lines);
      if (!start) continue;
      const auto extent = extents.find(*start);
      if (extent == extents.end()) continue;
      // The extent is converted back to the document's column unit; if it cannot be expressed, the
      // occurrence is left unchanged.
      const auto in_units = unit_range(extent->second, lines);
      if (!in_units) continue;
      set_enclosing_range(occurrence, *in_units);
      ++filled;
    }
  }
  return filled;
}

std::size_t drop_implicit_constructors(scip::Index& index,
                                       const SyntaxDeclarationsOf& declarations) {
  std::size_t dropped = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    // The declarations are only tested for presence here, so an empty set still lets the document
    // through.
    if (!declarations(document.relative_path())) continue;
    // Where the classes of the document are defined.
    std::map<std::string, std::vector<std::int32_t>> classes;
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0 &&
          occurrence.symbol().ends_with('#')) {
        classes.emplace(occurrence.symbol(), occurrence_range(occurrence));
      }
    }
    dropped += keep_in_place(*document.mutable_occurrences(), [&](int, const scip::Occurrence& o) {
      if ((o.symbol_roles() & SymbolRoles::DEFINITION) == 0) return true;
      const std::optional<std::string> type = symbols::constructed_class(o.symbol());
      if (!type) return true;
      const auto found = classes.find(*type);
      // A constructor definition is dropped only when its class is defined in this document at the
      // identical range, e.g. "…/X#`<init>`()." on X's name; one at any other range stays.
      return found == classes.end() || found->second != occurrence_range(o);
    });
  }
  return dropped;
}

}  // namespace dravik::unpacker::detail
