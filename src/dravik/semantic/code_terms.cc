#include "dravik/semantic/code_terms.h"

#include <algorithm>

#include "dravik/base/text.h"
#include "dravik/namefinder/extract_tokens.h"
#include "dravik/semantic/common_words.h"

namespace dravik::semantic {
namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An abbreviation of prose in capitals, or its plural: "URL", "IDs".
bool is_acronym(std::string_view word) {
  if (word.size() >= 3 && word.back() == 's') word.remove_suffix(1);
  return word.size() >= 2 && std::all_of(word.begin(), word.end(), is_upper);
}

bool spelled_like_code(std::string_view word) {
  if (word.find_first_of("_$.") != std::string_view::npos) return true;
  const bool letters =
      std::any_of(word.begin(), word.end(), [](char c) { return is_lower(c) || is_upper(c); });
  // Letters and digits joined by a hyphen name a standard ("UTF-8", "SHA-256").
  const bool hyphened = word.find('-') != std::string_view::npos;
  if (letters && !hyphened && std::any_of(word.begin(), word.end(), is_digit)) return true;
  if (is_acronym(word)) return false;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (is_lower(word[i - 1]) && is_upper(word[i])) return true;
    if (i >= 2 && is_upper(word[i - 2]) && is_upper(word[i - 1]) && is_lower(word[i])) return true;
  }
  return false;
}

bool is_code_mark(char c) { return c == '`' || c == '\'' || c == '"'; }
bool is_letter(char c) { return is_lower(c) || is_upper(c); }

// `word` is a view into `query`. A quote between letters is an apostrophe
// ("doesn't", "Reaction's"), no mark.
bool marked_as_code(std::string_view query, std::string_view word) {
  const std::size_t start = static_cast<std::size_t>(word.data() - query.data());
  const std::size_t end = start + word.size();
  const bool opened =
      start > 0 && is_code_mark(query[start - 1]) && (start < 2 || !is_letter(query[start - 2]));
  const bool closed = end < query.size() && is_code_mark(query[end]) &&
                      (end + 1 == query.size() || !is_letter(query[end + 1]));
  return opened || closed || (end < query.size() && query[end] == '(');
}

// Whether `word` is a plural or a compound of words the vocabulary holds
// whole.
bool built_of_words(std::string_view word, const WholeWord& whole) {
  if (word.size() >= 3 && word.back() == 's' && whole(word.substr(0, word.size() - 1))) return true;
  for (std::size_t i = 3; i + 3 <= word.size(); ++i) {
    if (whole(word.substr(0, i)) && whole(word.substr(i))) return true;
  }
  return false;
}

bool is_article(std::string_view word) {
  return word == "a" || word == "an" || word == "A" || word == "An";
}

// Whether a plain word is used as a word of the language, whatever the
// repository declares: the question's opening word is its verb when it is a
// word of the language ("walk the routing tree") or an article follows it
// ("parse an argument"); a lower-case word right after "a" or "an" is a noun
// ("the branches of an alternation").
bool used_as_english(std::string_view word, bool opening, std::string_view previous,
                     std::string_view next, bool whole_word) {
  if (opening && (whole_word || is_article(next) || next == "the")) return true;
  return is_article(previous) && !word.empty() && is_lower(word.front());
}

}  // namespace

std::vector<std::string> word_parts(std::string_view word) {
  std::vector<std::string> parts;
  if (word.size() >= 3 && word.back() == 's') parts.emplace_back(word.substr(0, word.size() - 1));
  for (std::size_t i = 3; i + 3 <= word.size(); ++i) {
    parts.emplace_back(word.substr(0, i));
    parts.emplace_back(word.substr(i));
  }
  return parts;
}

std::vector<std::string> code_terms(std::string_view query, const DeclaredName& declared,
                                    const RareWords& rare, const WholeWord& whole) {
  std::vector<std::string> coded;
  // Declared plain words, coded when rare enough: words of the language, and
  // names the vocabulary cuts into pieces.
  std::vector<std::string> english, pieced;
  const auto seen = [](const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  const std::vector<std::string_view> words = namefinder::query_words(query);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const std::string_view previous = i ? words[i - 1] : "";
    const std::string_view next = i + 1 < words.size() ? words[i + 1] : "";
    std::string lower = text::ascii_lower(word);
    const bool whole_word = !whole || whole(lower) || built_of_words(lower, whole);
    if (spelled_like_code(word) || marked_as_code(query, word)) {
      coded.push_back(std::move(lower));
    } else if (declared && rare && !is_common_word(lower) && !seen(english, lower) &&
               !seen(pieced, lower) && !used_as_english(word, i == 0, previous, next, whole_word) &&
               declared(word)) {
      (whole_word || is_acronym(word) ? english : pieced).push_back(std::move(lower));
    }
  }
  for (auto [words, share] :
       {std::pair{&english, ENGLISH_ROW_SHARE}, {&pieced, PIECED_ROW_SHARE}}) {
    if (words->empty()) continue;
    for (std::string& word : rare(*words, share)) coded.push_back(std::move(word));
  }
  std::vector<std::string> terms;
  for (std::string& token : namefinder::extract_tokens(query)) {
    if (std::find(coded.begin(), coded.end(), token) != coded.end())
      terms.push_back(std::move(token));
  }
  return terms;
}

std::vector<std::string> name_matching_words(std::string_view query,
                                             const std::vector<std::string>& terms) {
  std::vector<std::string> words;
  const auto add = [&](std::string word) {
    if (word.empty() || std::find(terms.begin(), terms.end(), word) != terms.end() ||
        std::find(words.begin(), words.end(), word) != words.end())
      return;
    words.push_back(std::move(word));
  };
  for (std::string& token : namefinder::extract_tokens(query)) {
    const bool hyphenated = token.find('-') != std::string::npos;
    const std::string whole = token;
    add(std::move(token));
    if (!hyphenated) continue;
    std::string_view rest = whole;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('-'), rest.size());
      add(std::string(rest.substr(0, end)));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  return words;
}

bool mentions_any(std::string_view text, const std::vector<std::string>& terms) {
  const std::string folded = dravik::text::ascii_lower(text);
  return std::any_of(terms.begin(), terms.end(), [&](const std::string& term) {
    return folded.find(term) != std::string::npos;
  });
}

}  // namespace dravik::semantic
