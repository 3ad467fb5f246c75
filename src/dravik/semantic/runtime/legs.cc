#include "dravik/semantic/runtime/legs.h"

#include "dravik/semantic/records.h"
#include "dravik/semantic/runtime/lexical_query.h"

namespace dravik::semantic {

std::vector<search::ZoektHit> text_leg(const std::string& base_url, const std::string& slug,
                                       const std::string& query) {
  std::vector<search::ZoektHit> kept;
  try {
    for (search::ZoektHit& hit :
         search::search_zoekt(base_url, zoekt_repo_query(slug, query)).hits) {
      if (hit.repo != slug) continue;
      kept.push_back(std::move(hit));
      if (kept.size() == ZOEKT_TOP_K) break;
    }
  } catch (const search::ZoektUnavailableError&) {
    return {};
  }
  return kept;
}

std::vector<namefinder::SymbolHit> symbol_leg(sqlite::Database& scip_conn,
                                              const std::string& query) {
  try {
    return namefinder::search_symbols(scip_conn, query);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace dravik::semantic
