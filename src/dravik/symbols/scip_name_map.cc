#include "dravik/symbols/scip_name_map.h"

#include "dravik/symbols/database_path.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/path_cache.h"

namespace dravik::symbols {
namespace {

PathCache<NameMap>& name_maps() {
  static PathCache<NameMap> cache(NAME_MAP_CACHE_MAX_SIZE);
  return cache;
}

NameMap build_name_map(sqlite::Database& conn) {
  NameMap map;
  sqlite::Statement rows = conn.prepare("SELECT symbol FROM global_symbols");
  while (rows.step()) {
    std::string symbol = rows.column_text(0);
    std::optional<ParsedSymbol> parsed = parse_symbol(symbol);
    if (!parsed || !is_resolvable(parsed->kind)) continue;
    map.append(parsed->name, Candidate{.symbol = std::move(symbol),
                                       .dotted_path = parsed->dotted_path(),
                                       .kind = parsed->kind});
  }
  return map;
}

}  // namespace

bool is_resolvable(DescriptorKind kind) {
  return kind != DescriptorKind::PARAMETER && kind != DescriptorKind::TYPE_PARAMETER;
}

bool is_declaration(std::string_view name, DescriptorKind kind) {
  return is_resolvable(kind) && (kind != DescriptorKind::META || name == "__init__");
}

std::shared_ptr<const NameMap> name_map(sqlite::Database& conn) {
  return name_maps().get_or_build(main_database_path(conn), [&] { return build_name_map(conn); });
}

}  // namespace dravik::symbols
