/*
 * Builds a map from leaf name to the resolvable symbols of that name for each database file, and
 * shares it through a process-wide PathCache so each file's map is parsed once.
 * for_each_resolvable_symbol walks global_symbols in symbol order, parsing each string and
 * skipping parameters, type parameters and strings that do not parse. build_name_map appends its
 * results to a NameMap, whose buckets therefore keep that symbol order.
 */
#include "dravik/symbols/scip_name_map.h"

#include "dravik/symbols/database_path.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/path_cache.h"

namespace dravik::symbols {
namespace {

PathCache<NameMap>& name_maps() {
  // A function-local static is built on first use, with its construction synchronized by the
  // language, and serves every connection in the process.
  static PathCache<NameMap> cache(NAME_MAP_CACHE_MAX_SIZE);
  return cache;
}

NameMap build_name_map(sqlite::Database& conn) {
  NameMap map;
  for_each_resolvable_symbol(conn, [&](std::int64_t, const std::string& name, Candidate candidate) {
    map.append(name, std::move(candidate));
  });
  return map;
}

}  // namespace

void for_each_resolvable_symbol(sqlite::Database& conn,
                                const std::function<void(std::int64_t id, const std::string& name,
                                                         Candidate candidate)>& visit) {
  // The symbol index the converter makes serves this order.
  sqlite::Statement rows = conn.prepare("SELECT id, symbol FROM global_symbols ORDER BY symbol");
  while (rows.step()) {
    std::string symbol = rows.column_text(1);
    std::optional<ParsedSymbol> parsed = parse_symbol(symbol);
    if (!parsed || !is_resolvable(parsed->kind)) continue;
    std::string dotted_path = parsed->dotted_path();
    // The map keys on the leaf name alone, so one bucket gathers same-named members of different
    // types; the dotted path tells them apart.
    visit(rows.column_int64(0), parsed->name,
          Candidate{.symbol = std::move(symbol),
                    .dotted_path = std::move(dotted_path),
                    .kind = parsed->kind});
  }
}

bool is_resolvable(DescriptorKind kind) {
  return kind != DescriptorKind::PARAMETER && kind != DescriptorKind::TYPE_PARAMETER;
}

bool is_declaration(std::string_view name, DescriptorKind kind) {
  // A META descriptor counts as a declaration only when named __init__.
  return is_resolvable(kind) && (kind != DescriptorKind::META || name == "__init__");
}

std::shared_ptr<const NameMap> name_map(sqlite::Database& conn) {
  // When main_database_path gives an empty path, PathCache builds the map afresh on every call
  // instead of caching it.
  return name_maps().get_or_build(main_database_path(conn), [&] { return build_name_map(conn); });
}

}  // namespace dravik::symbols
