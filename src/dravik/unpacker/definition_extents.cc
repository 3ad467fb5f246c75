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
      if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) == 0 ||
          occurrence.symbol().empty() || occurrence.symbol().starts_with("local ") ||
          !occurrence_enclosing_range(occurrence).empty()) {
        continue;
      }
      const auto start = byte_start(occurrence, lines);
      if (!start) continue;
      const auto extent = extents.find(*start);
      if (extent == extents.end()) continue;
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
      return found == classes.end() || found->second != occurrence_range(o);
    });
  }
  return dropped;
}

}  // namespace dravik::unpacker::detail
