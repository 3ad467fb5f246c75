#include "dravik/semantic/lexical_query.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "dravik/base/text.h"
#include "dravik/namefinder/extract_tokens.h"
#include "dravik/search/zoekt_repo_documents.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {

namespace {

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '$';
}

}  // namespace

std::string without_code_marks(const std::string& query) {
  std::string plain;
  for (std::size_t i = 0; i < query.size(); ++i) {
    const char c = query[i];
    if (c == '`') continue;
    if (c == '(' && i + 1 < query.size() && query[i + 1] == ')' && i > 0 &&
        is_word_char(query[i - 1])) {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      // A quote that opens a single word and the quote that closes it.
      std::size_t end = i + 1;
      while (end < query.size() && is_word_char(query[end])) ++end;
      if (end > i + 1 && end < query.size() && query[end] == c) {
        plain.append(query, i + 1, end - i - 1);
        i = end;
        continue;
      }
    }
    plain += c;
  }
  return plain;
}

namespace {

// A word of prose: letters, with inner apostrophes or hyphens ("doesn't",
// "sub-router"), once the punctuation around it is set aside; "or" joins
// zoekt terms.
bool is_prose_word(std::string_view word) {
  const std::size_t start = word.find_first_not_of("\"'([{<`");
  const std::size_t end = word.find_last_not_of("\"')]}>`,.;:?!");
  if (start == std::string_view::npos || end == std::string_view::npos || end < start) {
    return false;
  }
  word = word.substr(start, end - start + 1);
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  if (word == "or" || !letter(word.front()) || !letter(word.back())) return false;
  return std::all_of(word.begin(), word.end(),
                     [&](char c) { return letter(c) || c == '\'' || c == '-'; });
}

}  // namespace

bool reads_as_natural_language(const std::string& query) {
  const std::string plain = without_code_marks(query);
  if (plain.empty() || has_zoekt_field(plain)) return false;
  const std::vector<std::string> words = text::split(plain);
  if (std::count_if(words.begin(), words.end(), is_prose_word) >= 3) return true;
  if (has_zoekt_syntax(plain) || words.size() < 2) return false;
  // Marks that set a name apart from the words around it make a sentence.
  return plain != query || namefinder::extract_tokens(plain).size() >= 2;
}

std::string zoekt_any_of(const std::vector<std::string>& terms) {
  std::string group;
  for (const std::string& term : terms) {
    if (!group.empty()) group += " or ";
    for (char c : term) {
      if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) group += '\\';
      group += c;
    }
  }
  return terms.size() > 1 ? "(" + group + ")" : group;
}

std::string zoekt_repo_query(const std::string& slug, const std::string& lexical) {
  const std::string filter = search::detail::exact_repo_query(slug);
  if (text::strip(lexical).empty()) return filter;
  // zoekt reads a parenthesis written against a word as part of that word:
  // "(sym:x)" would be a regular expression, not a field term in a group.
  return filter + " ( " + lexical + " )";
}

}  // namespace dravik::semantic
