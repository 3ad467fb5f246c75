#include "dravik/semantic/runtime/lexical_query.h"

#include "dravik/base/text.h"
#include "dravik/namefinder/extract_tokens.h"
#include "dravik/search/zoekt_repo_documents.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {

bool reads_as_natural_language(const std::string& query) {
  if (query.empty() || std::regex_search(query, ZOEKT_SYNTAX_RE())) return false;
  return text::split(query).size() >= 2 && namefinder::extract_tokens(query).size() >= 2;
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

std::string zoekt_repo_query(const std::string& slug, const std::string& query) {
  const std::string filter = search::detail::exact_repo_query(slug);
  const std::string lexical = zoekt_lexical_query(query);
  if (text::strip(lexical).empty()) return filter;
  // zoekt reads a parenthesis written against a word as part of that word:
  // "(sym:x)" would be a regular expression, not a field term in a group.
  return filter + " ( " + lexical + " )";
}

}  // namespace dravik::semantic
