// Hybrid semantic search: a plain-language query over one repository,
// answered by fusing the vector table's nearest chunks, zoekt line hits and
// symbol definitions (fusion.h), as one JSON object.
//
// The query is always embedded under the identity the table was built with:
// when the configured model differs, the table's own model is used (read
// from the local model cache only, index_model.h) and the answer carries a
// warning naming both identities.
//
// Thread safety: callable from any thread; the query embeddings of all
// searches in the process run one at a time. A search opens the table once;
// nothing is kept between calls but the loaded models and what the store
// keeps of the table (kept_tables.h).
#pragma once

#include <string>

#include "dravik/base/json.h"
#include "dravik/semantic/layer.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {

// The answer, its keys in this order:
//   "query"    the query as given
//   "results"  [{"repo", "filePath", "startLine", "endLine", "symbolName"
//              (null when empty), "content", "score", "sources"}, ...], the
//              first `limit` fused hits (none for a negative limit), each
//              zoekt and symbol hit credited to the table chunk that holds
//              its line (fusion.h), hits in tests (test files and, with a
//              snapshot, modules named for tests) behind all others unless
//              the query asks about tests (test_ranking.h)
//   "total"    the number of results
//   "legs"     {"vector": {"hits"}, "text": {"terms", "hits"}, "symbol":
//              {"terms", "hits"}}: the code terms the text and symbol legs
//              searched for and how many hits each leg brought; a leg that
//              could not answer (no zoekt: options.zoekt_problem; no
//              snapshot) has "unanswered" (why) in place of "hits"
//   "warning"  only when there is one: the identity mismatch, the model's
//              missing-prefix warning, the vector table catching up, a
//              partial table's coverage and the text leg left out for
//              holding another commit than options.snapshot_commit, joined
//              by "; "
//   "coverage" only from a partial table (one a first embedding installs
//              while it runs): {"chunksEmbedded", "chunksTotal"}
// Throws NoSemanticIndexError when the repository has no table or an empty
// one, and the store's and the model's errors (the vector leg is the
// search). A text leg that zoekt does not answer (ZoektUnavailableError) is
// named in "legs"; the symbol leg absorbs every ordinary error: either then
// contributes nothing. zoekt hits of
// another repository than `slug` are dropped. The code terms of a question
// (code_terms.h) include the names that the snapshot (`scip_conn`) declares
// and that the query model's vocabulary cuts into pieces or few chunks of
// the table hold (word_rarity.h). A table of another commit than the live
// snapshot's answers, and lifts chunks, only with the rows of files unchanged
// in the snapshot (`scip_conn`; none without one), and the warning says the
// semantic side is catching up (catching_up.h).
Json semantic_search(const std::string& slug, const std::string& query, long long limit = 10,
                     const SemanticSearchOptions& options = {});

// "configured embedding model <name>@<revision> (prefixes '<q>'/'<d>',
// content format <n>) differs from the index's <...>; queried with the
// index's — run dravik reindex <slug> to migrate", prefixes quoted as
// Python literals.
std::string mismatch_message(const TableIdentity& configured, const TableIdentity& stored,
                             const std::string& slug);

}  // namespace dravik::semantic
