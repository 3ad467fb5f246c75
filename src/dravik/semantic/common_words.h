// Common English words: the ones a question is written in ("every",
// "value", "send"), which name nothing of the code on their own, whatever a
// repository declares. Taken from a standard English frequency table
// (deps/fetch-common-words.sh) built into the program. Pure; safe on any
// thread.
#pragma once

#include <string_view>

namespace dravik::semantic {

// How frequent a word must be to be common, in centibels below once a word:
// 400 is once in 10,000 words of English text or more often (about the
// 1,100 most frequent words, with their inflections as the table counts
// them).
inline constexpr int COMMON_WORD_CENTIBELS = 400;

// Whether `word` (lower-case ASCII) is a common English word.
bool is_common_word(std::string_view word);

}  // namespace dravik::semantic
