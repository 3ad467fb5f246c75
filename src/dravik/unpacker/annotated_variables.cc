/*
 * Renames scip-python symbols that name a module variable twice to their single form throughout an
 * index. Every occurrence symbol and SymbolInformation symbol is tested, and the matches are
 * gathered into one SymbolRenames and applied together.
 */
#include "dravik/unpacker/annotated_variables.h"

#include "dravik/symbols/parse_symbol.h"
#include "dravik/unpacker/symbol_renames.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {

std::optional<std::string> single_variable_symbol(const std::string& symbol) {
  using symbols::DescriptorKind;
  if (!symbol.starts_with("scip-python ")) return std::nullopt;
  const auto parsed = symbols::parse_symbol(symbol);
  const auto kinds = symbols::enclosing_kinds(symbol);
  if (!parsed || !kinds || parsed->kind != DescriptorKind::TERM || parsed->parents.size() != 2 ||
      parsed->parents.back() != parsed->name ||
      *kinds != std::vector{DescriptorKind::NAMESPACE, DescriptorKind::TERM}) {
    return std::nullopt;
  }
  // The two term descriptors are written alike, right after the module's.
  for (std::size_t length = 2; 2 * length < symbol.size(); ++length) {
    const std::size_t first = symbol.size() - 2 * length;
    if (symbol[first - 1] == '/' &&
        symbol.compare(first, length, symbol, first + length, length) == 0) {
      return symbol.substr(0, first + length);
    }
  }
  return std::nullopt;
}

std::size_t join_annotated_variables(scip::Index& index) {
  SymbolRenames renames;
  auto consider = [&](const std::string& symbol) {
    if (auto single = single_variable_symbol(symbol)) renames.add(symbol, *single);
  };
  for (const scip::Document& document : index.documents()) {
    for (const scip::Occurrence& occurrence : document.occurrences()) consider(occurrence.symbol());
    for (const scip::SymbolInformation& info : document.symbols()) consider(info.symbol());
  }
  renames.apply(index);
  return renames.size();
}

}  // namespace dravik::unpacker::detail
