// Common English words: the ones a question is written in ("every",
// "value", "send"), which name nothing of the code on their own, whatever a
// repository declares. Taken from a standard English frequency table
// (deps/fetch-common-words.sh) built into the program. Pure; safe on any
// thread.
#pragma once

#include <string_view>

namespace dravik::semantic {

// How frequent a word must be to be common, in centibels below once a word:
// 450 is once in about 30,000 words of English text or more often (about
// the 3,000 most frequent words, with their inflections as the table counts
// them: "every", "pull", "update").
inline constexpr int COMMON_WORD_CENTIBELS = 450;

// Whether `word` (lower-case ASCII) is a common English word.
bool is_common_word(std::string_view word);

}  // namespace dravik::semantic
