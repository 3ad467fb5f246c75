// The two lexical inputs of hybrid search, beside the vector table's nearest
// rows: zoekt line hits of one repository and symbol definitions.
//
// A query taken as code (zoekt syntax, a single word) is the user's own
// search, and every hit of it counts. For a question in natural language
// the common words match lines and definitions all over a repository and
// would drown the nearest chunks in noise, so both legs keep only what
// matches the question's code terms (code_terms.h), and nothing when it has
// none: the vector leg alone then ranks the answer.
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
// dropped, and for a natural-language question lines without a code term
// (no request is made when it has none). Throws what the answer's reader
// throws for a malformed body.
std::vector<search::ZoektHit> text_leg(const std::string& base_url, const std::string& slug,
                                       const std::string& query);

// The symbol lookup's definitions for `query`, best first; for a
// natural-language question only those whose name is a code term (a dotted
// term: whose dotted path ends with it).
std::vector<namefinder::SymbolHit> symbol_leg(sqlite::Database& scip_conn,
                                              const std::string& query);

}  // namespace dravik::semantic
