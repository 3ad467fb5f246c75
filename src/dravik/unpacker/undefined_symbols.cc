#include "dravik/unpacker/undefined_symbols.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dravik/symbols/parse_symbol.h"
#include "dravik/unpacker/symbol_package.h"
#include "dravik/unpacker/symbol_renames.h"
#include "dravik/unpacker/symbol_roles.h"
#include "scip.pb.h"

namespace dravik::unpacker::detail {
namespace {

// `descriptors` with the number of every anonymous type literal left out
// (`typeLiteral19:` reads `typeLiteral:`).
std::string without_literal_numbers(std::string_view descriptors) {
  constexpr std::string_view kLiteral = "typeLiteral";
  std::string out;
  while (!descriptors.empty()) {
    const std::size_t found = descriptors.find(kLiteral);
    if (found == std::string_view::npos) break;
    std::size_t end = found + kLiteral.size();
    out += descriptors.substr(0, end);
    while (end < descriptors.size() && descriptors[end] >= '0' && descriptors[end] <= '9') ++end;
    descriptors.remove_prefix(end);
  }
  out += descriptors;
  return out;
}

// The scheme, manager and name of the package of `symbol`; nullopt for a
// local symbol and one of an unnamed package.
std::optional<std::string> package_of(const std::string& symbol) {
  const auto package = parse_symbol_package(symbol);
  if (!package) return std::nullopt;
  return symbol.substr(0, symbol.find(' ')) + ' ' + package->manager + ' ' + package->name;
}

// What a definition and the symbols that name it share: the package but its
// version, and the descriptors but type literals' numbers.
std::optional<std::string> identity_of(const std::string& symbol) {
  const auto package = package_of(symbol);
  const auto descriptors = symbol_descriptors(symbol);
  if (!package || !descriptors) return std::nullopt;
  return *package + ' ' + without_literal_numbers(*descriptors);
}

// The symbol that `module`, a module of the package of `symbol`, binds to
// the top-level name `symbol` gives; nullopt for any other symbol.
std::optional<std::string> module_binding(const std::string& symbol, const ModuleTable& modules) {
  const auto parsed = symbols::parse_symbol(symbol);
  if (!parsed || parsed->parents.size() != 1) return std::nullopt;
  const std::string& module = parsed->parents.front();
  const auto module_symbol = modules.module_symbol(module);
  if (!module_symbol || package_of(*module_symbol) != package_of(symbol)) return std::nullopt;
  return modules.find(module, parsed->name);
}

}  // namespace

std::size_t join_undefined_symbols(scip::Index& index, const ModuleTable& modules) {
  std::unordered_set<std::string> defined;
  std::unordered_set<std::string> used;
  for (const scip::Document& document : index.documents()) {
    for (const scip::Occurrence& occurrence : document.occurrences()) {
      if (!is_global_symbol(occurrence.symbol())) continue;
      const bool definition = (occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0;
      (definition ? defined : used).insert(occurrence.symbol());
    }
  }
  std::unordered_map<std::string, std::vector<std::string>> definitions;  // identity -> symbols
  for (const std::string& symbol : defined) {
    if (auto identity = identity_of(symbol)) definitions[*identity].push_back(symbol);
  }
  SymbolRenames renames;
  for (const std::string& symbol : used) {
    if (defined.contains(symbol)) continue;
    const auto identity = identity_of(symbol);
    const auto same = identity ? definitions.find(*identity) : definitions.end();
    if (same != definitions.end()) {
      if (same->second.size() == 1) renames.add(symbol, same->second.front());
      continue;
    }
    const auto bound = module_binding(symbol, modules);
    if (bound && *bound != symbol && defined.contains(*bound)) renames.add(symbol, *bound);
  }
  renames.apply(index);
  return renames.size();
}

}  // namespace dravik::unpacker::detail
