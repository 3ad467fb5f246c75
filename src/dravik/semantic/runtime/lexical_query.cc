#include "dravik/semantic/runtime/lexical_query.h"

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

bool reads_as_natural_language(const std::string& query) {
  const std::string plain = without_code_marks(query);
  if (plain.empty() || std::regex_search(plain, ZOEKT_SYNTAX_RE())) return false;
  if (text::split(plain).size() < 2) return false;
  // Marks that set a name apart from the words around it make a sentence.
  return plain != query || namefinder::extract_tokens(plain).size() >= 2;
}

std::string zoekt_lexical_query(const std::string& query) {
  if (!reads_as_natural_language(query)) return query;
  const std::vector<std::string> tokens = namefinder::extract_tokens(query);
  std::string group = "(";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) group += " or ";
    group += tokens[i];
  }
  return group + ")";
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
