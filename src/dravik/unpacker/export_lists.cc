/*
 * Adds read references for names listed in a module's `__all__`. For each document that has listed
 * names and a module in `modules`, it first records where the existing occurrences start. Each
 * listed name that ModuleTable::find resolves and that no occurrence already covers then gets a
 * reference through add_reference, and the document is re-sorted with sort_occurrences. The facts
 * and the module table are only read; the index is changed in place.
 */
#include "dravik/unpacker/export_lists.h"

#include <set>
#include <utility>

#include "dravik/unpacker/decode_occurrences.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {

std::size_t add_listed_name_references(scip::Index& index, const FactsByPath& facts,
                                       const ModuleTable& modules) {
  std::size_t added = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const auto found = facts.find(document.relative_path());
    if (found == facts.end() || found->second.listed_names.empty()) continue;
    const std::optional<std::string> module = modules.module_of(document.relative_path());
    if (!module) continue;
    const LineColumns lines(found->second.text, column_unit(document));
    // Holds the starts of the existing occurrences as (line, byte column) pairs from byte_start,
    // the same form as the TextRange starts compared against it below.
    std::set<std::pair<std::int32_t, std::int32_t>> taken;
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      if (const auto start = byte_start(occurrence, lines)) taken.insert(*start);
    }
    std::size_t here = 0;
    for (const ListedName& listed : found->second.listed_names) {
      const TextRange& range = listed.range;
      const auto start = lines.unit_column(range.start_line, range.start_character);
      const auto end = lines.unit_column(range.end_line, range.end_character);
      // add_reference writes a single-line range, so a name that spans lines is skipped. So is one
      // whose columns cannot be converted to the document's unit.
      if (!start || !end || range.start_line != range.end_line ||
          taken.contains({range.start_line, range.start_character})) {
        continue;
      }
      if (const auto symbol = modules.find(*module, listed.name)) {
        add_reference(document, *symbol, range.start_line, *start, *end);
        ++here;
      }
    }
    // Sorting only when something was added leaves untouched documents in their order.
    if (here > 0) sort_occurrences(document);
    added += here;
  }
  return added;
}

}  // namespace dravik::unpacker::detail
