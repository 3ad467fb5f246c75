/*
 * Picks out the words of a search question that name code, and tests texts for them. code_terms
 * judges each word from query_words by its spelling, by the marks around it in the question, or by
 * the caller's declared-name lookup when the word is not in a built-in list of common English. It
 * then keeps the extract_tokens tokens of the question that equal one of those lower-cased words.
 * mentions_any checks a text for any of the resulting terms by lower-cased substring search.
 */
#include "dravik/semantic/runtime/code_terms.h"

#include <algorithm>
#include <set>

#include "dravik/base/text.h"
#include "dravik/namefinder/extract_tokens.h"

namespace dravik::semantic {
namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Code spelling means any '_', '$' or '.', letters mixed with digits ("utf8"), a lower-case letter
// followed by a capital ("camelCase", at "lC"), or two capitals followed by a lower-case letter. A
// word of capitals only, such as "HTTP", passes none of these tests.
bool spelled_like_code(std::string_view word) {
  if (word.find_first_of("_$.") != std::string_view::npos) return true;
  const bool letters =
      std::any_of(word.begin(), word.end(), [](char c) { return is_lower(c) || is_upper(c); });
  if (letters && std::any_of(word.begin(), word.end(), is_digit)) return true;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (is_lower(word[i - 1]) && is_upper(word[i])) return true;
    // For "HTTPResponse" this test fires at i = 5, where "PR" is followed by "e".
    if (i >= 2 && is_upper(word[i - 2]) && is_upper(word[i - 1]) && is_lower(word[i])) return true;
  }
  return false;
}

bool is_code_mark(char c) { return c == '`' || c == '\'' || c == '"'; }
bool is_letter(char c) { return is_lower(c) || is_upper(c); }

// `word` is a view into `query`. A quote between letters is an apostrophe
// ("doesn't", "Reaction's"), no mark.
bool marked_as_code(std::string_view query, std::string_view word) {
  // The offset comes from pointer arithmetic, so `word` must lie inside `query`'s own buffer.
  const std::size_t start = static_cast<std::size_t>(word.data() - query.data());
  const std::size_t end = start + word.size();
  // In "doesn't", the word "t" follows a quote that comes after the letter n, so it is not opened.
  // In "'emit'", the word "emit" is opened.
  const bool opened =
      start > 0 && is_code_mark(query[start - 1]) && (start < 2 || !is_letter(query[start - 2]));
  // In "Reaction's", the quote after "Reaction" is followed by the letter s, so it does not close
  // the word. A quote at the very end of the query does close it.
  const bool closed = end < query.size() && is_code_mark(query[end]) &&
                      (end + 1 == query.size() || !is_letter(query[end + 1]));
  // A word directly followed by "(" counts as a call, as in "emit()".
  return opened || closed || (end < query.size() && query[end] == '(');
}

// Words too common in English questions to be taken for a name of the code
// unless written as code, though many repositories declare them.
bool very_common_word(const std::string& lower) {
  // The set is built once, on the first call. Every entry is lower-case, so callers must pass the
  // word lower-cased.
  static const std::set<std::string, std::less<>> words = {
      "about",   "above",   "add",    "after",   "again",   "against",   "also",      "always",
      "another", "answer",  "area",   "around",  "ask",     "back",      "base",      "because",
      "been",    "before",  "begin",  "being",   "below",   "best",      "better",    "between",
      "big",     "both",    "bring",  "but",     "call",    "called",    "came",      "case",
      "change",  "check",   "clear",  "close",   "come",    "could",     "count",     "create",
      "current", "data",    "day",    "default", "did",     "different", "done",      "down",
      "during",  "each",    "else",   "empty",   "end",     "enough",    "even",      "ever",
      "every",   "error",   "false",  "far",     "few",     "file",      "find",      "first",
      "follow",  "found",   "full",   "gave",    "get",     "give",      "given",     "goes",
      "going",   "good",    "got",    "great",   "had",     "hand",      "handle",    "happen",
      "happens", "help",    "her",    "here",    "high",    "him",       "his",       "hold",
      "home",    "however", "idea",   "info",    "input",   "instead",   "item",      "items",
      "just",    "keep",    "key",    "keys",    "kind",    "know",      "large",     "last",
      "later",   "least",   "leave",  "left",    "less",    "let",       "level",     "life",
      "like",    "line",    "lines",  "list",    "little",  "live",      "load",      "long",
      "look",    "made",    "main",   "make",    "many",    "may",       "mean",      "means",
      "might",   "mode",    "more",   "most",    "move",    "much",      "must",      "name",
      "names",   "need",    "never",  "new",     "next",    "none",      "now",       "number",
      "off",     "often",   "old",    "once",    "one",     "only",      "open",      "order",
      "other",   "our",     "out",    "output",  "over",    "own",       "page",      "part",
      "path",    "people",  "place",  "point",   "put",     "read",      "real",      "really",
      "reset",   "result",  "return", "right",   "run",     "same",      "save",      "say",
      "says",    "second",  "see",    "seem",    "send",    "set",       "she",       "should",
      "show",    "side",    "since",  "size",    "small",   "some",      "something", "sort",
      "start",   "state",   "still",  "stop",    "such",    "sure",      "take",      "tell",
      "text",    "than",    "their",  "them",    "then",    "there",     "these",     "they",
      "thing",   "things",  "think",  "those",   "though",  "three",     "through",   "time",
      "times",   "too",     "true",   "try",     "turn",    "two",       "type",      "types",
      "under",   "until",   "update", "upon",    "use",     "used",      "user",      "uses",
      "using",   "value",   "values", "very",    "want",    "way",       "well",      "went",
      "were",    "while",   "whole",  "will",    "without", "word",      "work",      "works",
      "world",   "would",   "write",  "year",    "yet",
  };
  return words.contains(lower);
}

}  // namespace

// The declared lookup is asked last: only when `declared` is set, and only for words outside the
// common list. A word that is spelled or marked as code therefore costs no lookup. Results follow
// extract_tokens order. A token is kept when it equals a judged lower-cased word, so a word whose
// token form differs from its lower-cased spelling yields no term.
std::vector<std::string> code_terms(std::string_view query, const DeclaredName& declared) {
  std::vector<std::string> coded;
  for (std::string_view word : namefinder::query_words(query)) {
    const std::string lower = text::ascii_lower(word);
    const bool code = spelled_like_code(word) || marked_as_code(query, word) ||
                      (declared && !very_common_word(lower) && declared(word));
    if (code) coded.push_back(lower);
  }
  std::vector<std::string> terms;
  // A token is kept as often as extract_tokens returns it.
  for (std::string& token : namefinder::extract_tokens(query)) {
    if (std::find(coded.begin(), coded.end(), token) != coded.end())
      terms.push_back(std::move(token));
  }
  return terms;
}

bool mentions_any(std::string_view text, const std::vector<std::string>& terms) {
  // Matches are substrings of the lower-cased text, so the term "emit" is found in "Emitter". With
  // no terms the result is false.
  const std::string folded = dravik::text::ascii_lower(text);
  return std::any_of(terms.begin(), terms.end(), [&](const std::string& term) {
    return folded.find(term) != std::string::npos;
  });
}

}  // namespace dravik::semantic
