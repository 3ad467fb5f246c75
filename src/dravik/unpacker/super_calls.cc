#include "dravik/unpacker/super_calls.h"

#include <set>
#include <string>
#include <vector>

#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

constexpr std::string_view kConstructor = "`<constructor>`().";

// The class referenced where `start` (a byte position) stands, if any.
std::optional<std::string> class_at(const scip::Document& document, const LineColumns& lines,
                                    const std::pair<std::int32_t, std::int32_t>& start) {
  for (const scip::Occurrence& occurrence : document.occurrences()) {
    const std::string& symbol = occurrence.symbol();
    if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0 || !symbol.ends_with('#') ||
        symbol.starts_with("local ")) {
      continue;
    }
    if (byte_start(occurrence, lines) == start) return symbol;
  }
  return std::nullopt;
}

// Sets the one-line range of a new occurrence of `document` in the form
// its other occurrences have (the legacy field, which the schema
// deprecates, for an indexer that writes its ranges there).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void set_range(const scip::Document& document, scip::Occurrence& occurrence, std::int32_t line,
               std::int32_t start, std::int32_t end) {
  if (document.occurrences_size() > 0 && document.occurrences(0).range_size() > 0) {
    for (std::int32_t value : {line, start, end}) occurrence.add_range(value);
    return;
  }
  scip::SingleLineRange* range = occurrence.mutable_single_line_range();
  range->set_line(line);
  range->set_start_character(start);
  range->set_end_character(end);
}
#pragma GCC diagnostic pop

// Moves the last occurrence of `document` before those that start after it.
void keep_in_order(scip::Document& document) {
  auto* occurrences = document.mutable_occurrences();
  for (int i = occurrences->size() - 1; i > 0; --i) {
    const std::vector<std::int32_t> mine = occurrence_range(occurrences->Get(i));
    const std::vector<std::int32_t> before = occurrence_range(occurrences->Get(i - 1));
    if (before.size() < 2 || mine.size() < 2 ||
        std::pair{before[0], before[1]} <= std::pair{mine[0], mine[1]}) {
      return;
    }
    occurrences->SwapElements(i, i - 1);
  }
}

}  // namespace

std::size_t add_super_constructor_calls(scip::Index& index, const FactsByPath& facts) {
  std::set<std::string> known;
  for (const scip::Document& document : index.documents()) {
    for (const scip::Occurrence& occurrence : document.occurrences()) {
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
      if (!base || !start || !end || call.keyword.start_line != call.keyword.end_line) continue;
      const std::string constructor = *base + std::string(kConstructor);
      scip::Occurrence occurrence;
      occurrence.set_symbol(known.contains(constructor) ? constructor : *base);
      set_range(document, occurrence, call.keyword.start_line, *start, *end);
      occurrence.set_syntax_kind(scip::IdentifierFunction);
      *document.add_occurrences() = std::move(occurrence);
      keep_in_order(document);
      ++added;
    }
  }
  return added;
}

}  // namespace dravik::unpacker::detail
