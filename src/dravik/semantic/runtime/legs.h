// The two lexical inputs of hybrid search, beside the vector table's nearest
// rows: zoekt line hits of one repository and symbol definitions.
//
// A query written for zoekt (lexical_query.h) is the user's own search, and
// every hit of it counts. For a question in natural language the common
// words match lines and definitions all over a repository and would drown
// the nearest chunks in noise, so both legs look only for the question's
// code terms (code_terms.h, worked out by the caller), each a literal, and
// find nothing when it has none: the vector leg alone then ranks the answer.
//
// Each leg is best-effort: the symbol leg absorbs every ordinary error and
// then yields nothing; the text leg throws ZoektUnavailableError, which the
// search absorbs and names in its answer, so a missing signal never breaks a
// search that would succeed without it.
// Callable from any thread; nothing is kept between calls.
#pragma once

#include <string>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/namefinder/search_symbols.h"
#include "dravik/search/zoekt_search.h"
#include "dravik/semantic/code_terms.h"

namespace dravik::semantic {

// The lookup code_terms() asks: whether a word is the name of a declaration
// in `snapshot`'s syntax_symbols (exact case), by one statement prepared for
// all the words it is asked. A snapshot that cannot answer names nothing.
// The lookup reads `snapshot`, which must outlive it; it belongs to one
// thread.
DeclaredName declared_names(sqlite::Database& snapshot);

// At most ZOEKT_TOP_K line hits of the repository `slug`, in the server's
// order: for a query taken as code, of the query itself; for a
// natural-language question, of the lines that hold one of its code `terms`
// (no request is made when it has none). Hits of other repositories are
// dropped. Throws ZoektUnavailableError when zoekt does not answer, and what
// the answer's reader throws for a malformed body.
std::vector<search::ZoektHit> text_leg(const std::string& base_url, const std::string& slug,
                                       const std::string& query,
                                       const std::vector<std::string>& terms);

// The symbol lookup's definitions, best first: for a query taken as code, of
// the query; for a natural-language question, of its code `terms`, keeping
// only those whose name is a term (a dotted term: whose dotted path ends
// with it). A term that no SCIP definition names (a language SCIP does not
// index, or a snapshot without SCIP) is looked up among the syntax
// declarations of the files SCIP leaves uncovered, ignoring case; those
// hits follow SCIP's, in term order, each spanning its whole declaration.
// At most SYMBOL_TOP_K hits come from that fallback.
std::vector<namefinder::SymbolHit> symbol_leg(sqlite::Database& snapshot, const std::string& query,
                                              const std::vector<std::string>& terms);

}  // namespace dravik::semantic
