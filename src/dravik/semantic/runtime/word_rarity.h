// Which words are rare in a repository's code, by inverse document frequency
// over its vector table: the chunks outside test paths are the documents,
// and a chunk holds a word when its content does, ASCII case ignored,
// anywhere in a word (as the text leg matches lines; word_index.h). The
// counts are read once per table (TableReader::code_words), so a question
// pays for a lookup, not for a pass over the table. A word that many
// chunks of code hold says little about any of them: a plain English word
// that the repository also declares ("node", "host", "effect") is no sign of
// code unless it is rare. Tests are left out because they repeat the names
// they exercise (a function called in fifty tests is still one name), and
// their hits rank last anyway (test_ranking.h).
// Safe on any thread; the lookup uses the store it is given.
#pragma once

#include <cstddef>
#include <string>

#include "dravik/semantic/code_terms.h"
#include "dravik/semantic/runtime/store.h"

namespace dravik::semantic {

// A word is rare when at most one code row in `share` holds it, and in a
// small table when at most RARE_ROW_FLOOR rows do.
inline constexpr std::size_t RARE_ROW_FLOOR = 3;

// Whether `holding` rows of `rows` make a word rare by `share`.
// REQUIRES: share > 0.
bool is_rare(std::size_t holding, std::size_t rows, std::size_t share);

// The lookup code_terms() asks, over the table of `slug` in `store` (which
// must outlive it). A table that cannot be read finds no word rare; no
// table holds no word.
RareWords rare_words(SemanticStore& store, const std::string& slug);
// The same over the open `table`, which must outlive the lookup.
RareWords rare_words(TableReader& table);

}  // namespace dravik::semantic
