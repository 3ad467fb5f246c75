// Search tokens of a free-text query: maximal runs of ASCII letters, digits
// and "_.$+-", outer dots removed, lower-cased, at least three characters, no
// stop words, each kept once in order of first occurrence. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravik::namefinder {

// "Where is the UserService login handled?" gives userservice, login, handled;
// inner dots stay ("Config.load" gives config.load).
std::vector<std::string> extract_tokens(std::string_view query);

// The words the tokens come from, as written in `query` and in order: the
// maximal runs of ASCII letters, digits and "_.$+-", outer dots removed
// (a run of dots alone gives none), each occurrence kept.
std::vector<std::string_view> query_words(std::string_view query);

}  // namespace dravik::namefinder
