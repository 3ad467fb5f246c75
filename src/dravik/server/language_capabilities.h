// What an agent gets for each language of a repository's live snapshot, and
// what the files that parsed only partly or not at all mean for an answer:
// the "languages" and "syntaxGaps" members of getIndexStatus (and of the
// dashboard's repository page, which shows them).
//
// Pure functions of what the snapshot's run summary read; thread-safe.
#pragma once

#include "dravik/base/json.h"
#include "dravik/foreman/run_summary.h"

namespace dravik::server {

// One entry per language, most files first: {"language", "files",
// "declarations" (documentSymbols and goToDefinition from the syntax layer),
// "text" (searchCode: every tracked file of HEAD), "semantic"
// (semanticSearch: whether the vector table exists), "preciseNavigation"
// (SCIP data: findReferences, callHierarchy, typeHierarchy, blastRadius and
// the package graph), "scipFiles", and "noScipReason" saying why when the
// language has no SCIP data}.
Json language_capabilities(const foreman::RunSummary& summary, bool text_index,
                           bool semantic_table);

// {"partial": {"count", "files": [{"path", "reason"}]}, "failed": {...},
// ["skipped": {...},] "note"}: null when every file parsed. "skipped" (the
// files not read: too large, or no regular file at the path) comes only when
// there are some.
Json syntax_gaps(const foreman::RunSummary& summary);

}  // namespace dravik::server
