// The two lexical inputs of hybrid search, beside the vector table's nearest
// rows: zoekt line hits of one repository and symbol definitions.
//
// Each leg is best-effort: the text leg absorbs ZoektUnavailableError and
// the symbol leg every ordinary error, and either then yields nothing, so a
// missing signal never breaks a search that would succeed without it.
// Callable from any thread; nothing is kept between calls.
#pragma once

#include <string>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/namefinder/search_symbols.h"
#include "dravik/search/zoekt_search.h"

namespace dravik::semantic {

// At most ZOEKT_TOP_K line hits of the repository `slug` for `query`
// (zoekt_repo_query), in the server's order; hits of other repositories are
// dropped. Throws what the answer's reader throws for a malformed body.
std::vector<search::ZoektHit> text_leg(const std::string& base_url, const std::string& slug,
                                       const std::string& query);

// The symbol lookup's definitions for `query`, best first.
std::vector<namefinder::SymbolHit> symbol_leg(sqlite::Database& scip_conn,
                                              const std::string& query);

}  // namespace dravik::semantic
