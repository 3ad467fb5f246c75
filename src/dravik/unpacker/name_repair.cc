/*
 * Checks each global reference against the text its range covers. When the spelled identifier
 * differs from the symbol's name, the name is looked up through the ModuleTable, and the reference
 * is either pointed at the symbol found or dropped. DocumentNames first records where each module
 * reference ends, so that a name right after `module.` is looked up in that module. Other names go
 * through the file's from-imports, then its own module, then near the wrongly named symbol.
 * repair_occurrence_names applies the verdicts in place and counts the reattached and dropped
 * references.
 */
#include "dravik/unpacker/name_repair.h"

#include <map>
#include <utility>

#include "dravik/base/text.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/keep_in_place.h"
#include "dravik/unpacker/symbol_package.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

using symbols::ParsedSymbol;
using Position = std::pair<std::int32_t, std::int32_t>;  // line, byte column

// What becomes of one reference.
struct Verdict {
  enum { keep, reattach, drop } action = keep;
  std::string symbol;  // for reattach
};

// Judges the references of one document.
class DocumentNames {
 public:
  DocumentNames(const ModuleTable& modules, const scip::Document& document,
                const SourceFacts& facts)
      : modules_(modules),
        path_(document.relative_path()),
        facts_(facts),
        lines_(facts.text, column_unit(document)),
        module_(modules.module_of(path_)) {
    // Where each reference to a module ends, for `module.name`.
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      const std::vector<std::int32_t> range = occurrence_range(occurrence);
      if (!is_global_symbol(occurrence.symbol()) || range.size() < 3) continue;
      const std::optional<ParsedSymbol> parsed = symbols::parse_symbol(occurrence.symbol());
      const std::optional<std::string> module = parsed ? module_named(*parsed) : std::nullopt;
      // A three-element range lies on one line, and a four-element range ends on range[2]. In
      // both, range.back() is the end character.
      const std::int32_t end_line = range.size() == 4 ? range[2] : range[0];
      const auto end = lines_.byte_column(end_line, range.back());
      if (module && end) module_ends_.emplace(Position{end_line, *end}, *module);
    }
  }

  Verdict judge(const scip::Occurrence& occurrence) const {
    if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0 ||
        !is_global_symbol(occurrence.symbol())) {
      return {};
    }
    const std::vector<std::int32_t> range = occurrence_range(occurrence);
    // Only ranges on one line are judged; a reference that spans lines is kept.
    if (range.size() != 3 && !(range.size() == 4 && range[0] == range[2])) return {};
    const std::int32_t line = range[0];
    const std::optional<ParsedSymbol> parsed = symbols::parse_symbol(occurrence.symbol());
    // References to modules themselves are kept.
    if (!parsed || module_named(*parsed)) return {};
    const auto text = lines_.slice(line, range[1], range.back());
    const auto start = lines_.byte_column(line, range[1]);
    // Only a name can be looked up: the indexer's range over `a as a` or a
    // quoted annotation is left as it is.
    if (!text || !start || *text == parsed->name || !text::is_identifier(*text)) return {};
    const std::string name(*text);
    // A name inside an export list keeps the indexer's symbol.
    if (within_any(facts_.export_lists, {line, *start})) return {};

    std::optional<std::string> found;
    // The dot is one unit and one byte, so a module reference ending at *start - 1 ends exactly at
    // that dot. The name is then looked up in that module; without such a reference, it is looked
    // up near the wrong symbol.
    if (range[1] > 0 && lines_.slice(line, range[1] - 1, range[1]) == ".") {
      const auto module = module_ends_.find({line, *start - 1});
      found = module != module_ends_.end() ? modules_.find(module->second, name)
                                           : modules_.near(*parsed, name);
    } else {
      // A bare name that this file binds by `from m import name` is followed to its source;
      // otherwise it is looked up in the file's own module. Either way, the near lookup runs when
      // nothing is found.
      if (auto imported = modules_.imported(path_, name)) {
        found = modules_.find(imported->first, imported->second);
      } else if (module_) {
        found = modules_.find(*module_, name);
      }
      if (!found) found = modules_.near(*parsed, name);
    }
    if (found) {
      // A lookup that lands on the reference's own symbol leaves the reference unchanged.
      if (*found == occurrence.symbol()) return {};
      return {Verdict::reattach, *found};
    }
    // An unresolved name that some import binds with "as" is kept; any other unresolved name is
    // dropped.
    if (modules_.is_alias(name)) return {};
    return {Verdict::drop, {}};
  }

 private:
  const ModuleTable& modules_;
  const std::string path_;
  const SourceFacts& facts_;
  const LineColumns lines_;
  const std::optional<std::string> module_;
  std::map<Position, std::string> module_ends_;
};

}  // namespace

NameRepairCount repair_occurrence_names(scip::Index& index, const FactsByPath& facts,
                                        const ModuleTable& modules) {
  NameRepairCount count;
  for (scip::Document& document : *index.mutable_documents()) {
    const auto found = facts.find(document.relative_path());
    if (found == facts.end() || !found->second.names_spelled) continue;
    const DocumentNames names(modules, document, found->second);
    auto* occurrences = document.mutable_occurrences();
    // keep_in_place passes each occurrence mutably, so a reattached reference is rewritten in the
    // same pass that drops others, and the rest keep their order.
    count.dropped += keep_in_place(*occurrences, [&](int, scip::Occurrence& occurrence) {
      const Verdict verdict = names.judge(occurrence);
      if (verdict.action == Verdict::drop) return false;
      if (verdict.action == Verdict::reattach) {
        occurrence.set_symbol(verdict.symbol);
        ++count.reattached;
      }
      return true;
    });
  }
  return count;
}

}  // namespace dravik::unpacker::detail
