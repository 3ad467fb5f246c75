/*
 * Turns a free-text query into search tokens in two passes. query_words cuts the query into runs
 * of token characters and trims their outer dots. extract_tokens then lower-cases each word and
 * drops short words, stop words and repeats, keeping the order of first occurrence.
 */
#include "dravik/namefinder/extract_tokens.h"

#include <algorithm>
#include <array>

#include "dravik/base/text.h"

namespace dravik::namefinder {
namespace {

// Counted in bytes, after lower-casing and dot trimming.
constexpr std::size_t MIN_TOKEN_LEN = 3;

// Every stop word has at least three letters, so it would pass the length check and must be
// dropped here.
constexpr std::array<std::string_view, 27> STOPWORDS = {
    "the", "and", "for",   "with", "that", "this", "what", "where", "when",
    "why", "who", "which", "from", "into", "are",  "was",  "can",   "not",
    "all", "any", "its",   "has",  "have", "how",  "does", "you",   "your",
};

// Any other byte separates words, including spaces, punctuation and every byte of a non-ASCII
// UTF-8 character.
bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '$' || c == '+' || c == '-';
}

}  // namespace

std::vector<std::string> extract_tokens(std::string_view query) {
  std::vector<std::string> tokens;
  for (std::string_view word : query_words(query)) {
    std::string token = text::ascii_lower(word);
    if (token.size() < MIN_TOKEN_LEN) continue;
    if (std::find(STOPWORDS.begin(), STOPWORDS.end(), token) != STOPWORDS.end()) continue;
    // This linear scan removes repeats and keeps the first occurrence in place. For example,
    // "login Login" gives one "login".
    if (std::find(tokens.begin(), tokens.end(), token) != tokens.end()) continue;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

std::vector<std::string_view> query_words(std::string_view query) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < query.size()) {
    if (!is_token_char(query[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < query.size() && is_token_char(query[end])) ++end;
    std::string_view word = query.substr(pos, end - pos);
    pos = end;

    // Trims outer dots only. For example, "..a.b." gives "a.b", and a run such as "..." has no
    // other character, so it gives no word.
    const std::size_t first = word.find_first_not_of('.');
    if (first == std::string_view::npos) continue;
    words.push_back(word.substr(first, word.find_last_not_of('.') - first + 1));
  }
  return words;
}

}  // namespace dravik::namefinder
