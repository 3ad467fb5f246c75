// Reciprocal rank fusion: one ranked list of hits from a repository's
// nearest vector rows, its zoekt line hits and its symbol-definition hits.
//
// Each source ranks its own list from 1 and credits an entry once, with its
// best rank r there: 1 / (k + r). A zoekt or symbol hit credits the chunk
// that holds its line (a symbol: its first line): the first vector row of
// its file that holds it, else the narrowest of the table's chunks of that
// file (`file_chunks`, which the vector leg may have missed) that holds it.
// A symbol hit credits before that a chunk that lies inside its
// definition: a question that names a class spanning several chunks asks
// about the method whose name says the most of the question's other words
// (`question_words`, lower-case: "what does HTTPPasswordMgr return when no
// password is stored" asks about its find_user_password), a word or its
// abbreviation ("param" of "parameter"), a vector row before a table chunk
// and the nearer of equals, else about the part that the vector leg found
// nearest.
// So agreeing signals lift a chunk, a line hit lifts its chunk into the
// answer, one definition appears once (not as a chunk, a line and a symbol),
// and one signal's many lines in a chunk count as one. A hit that no chunk
// holds becomes an entry of its own, keyed by (file path, start line, end
// line).
// Pure: no I/O, no state, inputs untouched; safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "dravik/namefinder/search_symbols.h"
#include "dravik/search/zoekt_search.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {

// Every fused entry, highest score first; equal scores keep the order in
// which entries were made (vector rows by rank, then zoekt entries, then
// symbol entries, each by rank). An entry shows the fields of the first row
// that reached it: a chunk as stored, a zoekt hit's line (no symbol name),
// or a symbol's span and dotted path (empty content); content is cut to
// CONTENT_TRUNCATE code points. REQUIRES: k >= 0.
std::vector<FusedHit> reciprocal_rank_fusion(
    const std::string& repo, const std::vector<VectorRow>& vector_rows,
    const std::vector<search::ZoektHit>& zoekt_hits,
    const std::vector<namefinder::SymbolHit>& symbol_hits = {},
    const std::vector<VectorRow>& file_chunks = {},
    const std::vector<std::string>& question_words = {}, int k = RRF_K);

}  // namespace dravik::semantic
