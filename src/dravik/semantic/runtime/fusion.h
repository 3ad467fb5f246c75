// Reciprocal rank fusion: one ranked list of hits from a repository's
// nearest vector rows, its zoekt line hits and its symbol-definition hits.
//
// Each source ranks its own list from 1 and credits an entry once, with its
// best rank r there: 1 / (k + r). A zoekt or symbol hit whose line lies
// inside a vector chunk of the same file credits that chunk (the first such
// row in vector order) instead of standing alone, so agreeing signals lift a
// chunk, while one signal's many lines in a chunk count as one; other hits
// become entries of their own, keyed by (file path, start line, end line).
// Pure: no I/O, no state, inputs untouched; safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "dravik/namefinder/search_symbols.h"
#include "dravik/search/zoekt_search.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {

// Every fused entry, highest score first; equal scores keep the order in
// which entries were made (vector rows by rank, then stand-alone zoekt
// lines, then stand-alone symbols). An entry shows the fields of the first
// row that reached it: a vector row as stored, a zoekt hit's line (no symbol
// name), or a symbol's span and dotted path (empty content); content is cut
// to CONTENT_TRUNCATE code points. REQUIRES: k >= 0.
std::vector<FusedHit> reciprocal_rank_fusion(
    const std::string& repo, const std::vector<VectorRow>& vector_rows,
    const std::vector<search::ZoektHit>& zoekt_hits,
    const std::vector<namefinder::SymbolHit>& symbol_hits = {}, int k = RRF_K);

}  // namespace dravik::semantic
