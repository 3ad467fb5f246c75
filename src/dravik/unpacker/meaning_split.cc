#include "dravik/unpacker/meaning_split.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dravik/symbols/parse_symbol.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/keep_in_place.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

enum class Meaning { type, value };

// The indexer whose symbols name both meanings at one place.
constexpr std::string_view kScheme = "scip-typescript ";

// What `symbol` means, with its name and owner (package and enclosing
// names); nullopt for a symbol that is neither a type nor a value.
std::optional<std::pair<Meaning, std::string>> meaning_of(const std::string& symbol) {
  if (!symbol.starts_with(kScheme)) return std::nullopt;
  const std::optional<symbols::ParsedSymbol> parsed = symbols::parse_symbol(symbol);
  if (!parsed) return std::nullopt;
  Meaning meaning;
  switch (parsed->kind) {
    case symbols::DescriptorKind::TYPE:
      meaning = Meaning::type;
      break;
    case symbols::DescriptorKind::TERM:
    case symbols::DescriptorKind::METHOD:
      meaning = Meaning::value;
      break;
    default:
      return std::nullopt;
  }
  return std::pair{meaning, parsed->dotted_path()};
}

using Range = std::vector<std::int32_t>;

// The indexes of the references of `document` that another reference at
// the same range contradicts in the place `means`.
template <class Means>
std::set<int> contradicted(const scip::Document& document, Means means) {
  // Reference indexes by range, with each one's meaning and named path.
  std::map<Range, std::vector<std::pair<int, std::pair<Meaning, std::string>>>> at;
  for (int i = 0; i < document.occurrences_size(); ++i) {
    const scip::Occurrence& occurrence = document.occurrences(i);
    if ((occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0) continue;
    if (auto meaning = meaning_of(occurrence.symbol())) {
      at[occurrence_range(occurrence)].emplace_back(i, std::move(*meaning));
    }
  }
  std::set<int> out;
  for (const auto& [range, uses] : at) {
    if (uses.size() < 2) continue;
    std::optional<Meaning> meant;
    for (const auto& [i, use] : uses) {
      const bool paired = std::any_of(uses.begin(), uses.end(), [&](const auto& other) {
        return other.second.first != use.first && other.second.second == use.second;
      });
      if (!paired) continue;
      if (!meant) {
        meant = means(document.occurrences(i));
        if (!meant) break;  // both meanings stand here
      }
      if (use.first != *meant) out.insert(i);
    }
  }
  return out;
}

}  // namespace

std::size_t split_value_and_type_uses(scip::Index& index, const FactsByPath& facts) {
  std::size_t removed = 0;
  for (scip::Document& document : *index.mutable_documents()) {
    const auto found = facts.find(document.relative_path());
    if (found == facts.end()) continue;
    const SourceFacts& source = found->second;
    const LineColumns lines(source.text, column_unit(document));
    std::set<std::pair<std::int32_t, std::int32_t>> type_starts;
    for (const TextRange& name : source.type_names) {
      type_starts.emplace(name.start_line, name.start_character);
    }
    const std::set<int> dropped =
        contradicted(document, [&](const scip::Occurrence& occurrence) -> std::optional<Meaning> {
          const auto start = byte_start(occurrence, lines);
          if (!start) return std::nullopt;
          if (type_starts.contains(*start)) return Meaning::type;
          if (within_any(source.import_statements, *start) ||
              within_any(source.export_clauses, *start)) {
            return std::nullopt;
          }
          return Meaning::value;
        });
    if (dropped.empty()) continue;
    removed += keep_in_place(*document.mutable_occurrences(),
                             [&](int i, const scip::Occurrence&) { return !dropped.contains(i); });
  }
  return removed;
}

}  // namespace dravik::unpacker::detail
