/*
 * Adds a call reference at each `super` keyword the source facts record, pointing at the base
 * class's constructor. First it gathers constructor symbols from the whole index. Then, for each
 * document with recorded super calls, it finds the base class among that document's
 * class-reference occurrences. It maps the keyword's span into the document's column units, adds
 * the reference, and re-sorts the occurrences.
 */
#include "dravik/unpacker/super_calls.h"

#include <set>
#include <string>
#include <vector>

#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/index_repair.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

// Appended to a class symbol: `B#` gives B#`<constructor>`().
constexpr std::string_view kConstructor = "`<constructor>`().";

// The class referenced where `start` (a byte position) stands, if any.
std::optional<std::string> class_at(const scip::Document& document, const LineColumns& lines,
                                    const std::pair<std::int32_t, std::int32_t>& start) {
  for (const scip::Occurrence& occurrence : document.occurrences()) {
    const std::string& symbol = occurrence.symbol();
    // Only references count here: definitions and local symbols are skipped, and a trailing `#`
    // marks a type symbol.
    if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0 || !symbol.ends_with('#') ||
        symbol.starts_with("local ")) {
      continue;
    }
    if (byte_start(occurrence, lines) == start) return symbol;
  }
  return std::nullopt;
}

}  // namespace

std::size_t add_super_constructor_calls(scip::Index& index, const FactsByPath& facts) {
  std::set<std::string> known;
  for (const scip::Document& document : index.documents()) {
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      // Gathered across all documents, so a base class declared in another file still gets its
      // constructor.
      if (occurrence.symbol().ends_with(kConstructor)) known.insert(occurrence.symbol());
    }
  }
  std::size_t added = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const auto found = facts.find(document.relative_path());
    if (found == facts.end() || found->second.super_calls.empty()) continue;
    const LineColumns lines(found->second.text, column_unit(document));
    for (const SuperCall& call : found->second.super_calls) {
      const std::optional<std::string> base =
          class_at(document, lines, {call.base.start_line, call.base.start_character});
      const auto start = lines.unit_column(call.keyword.start_line, call.keyword.start_character);
      const auto end = lines.unit_column(call.keyword.end_line, call.keyword.end_character);
      // A call is dropped when no class reference sits at the base name, when a keyword position
      // maps to no column, or when the keyword spans lines.
      if (!base || !start || !end || call.keyword.start_line != call.keyword.end_line) continue;
      const std::string constructor = *base + std::string(kConstructor);
      add_reference(document, known.contains(constructor) ? constructor : *base,
                    call.keyword.start_line, *start, *end)
          .set_syntax_kind(scip::IdentifierFunction);
      ++added;
    }
    sort_occurrences(document);
  }
  return added;
}

}  // namespace dravik::unpacker::detail
