/*
 * Doubles backslashes inside quoted phrases, tracking phrases by toggling on each unescaped quote,
 * and puts the exact repository filter in front when a repository is given.
 */
#include "dravik/search/phrase_escapes.h"

#include "dravik/search/zoekt_repo_documents.h"

namespace dravik::search {

std::string zoekt_phrase_escapes(std::string_view query) {
  std::string out;
  bool in_phrase = false;
  for (std::size_t i = 0; i < query.size(); ++i) {
    const char c = query[i];
    if (c == '"') {
      in_phrase = !in_phrase;
      out += c;
    } else if (c != '\\' || i + 1 == query.size()) {
      out += c;
    } else {
      const char next = query[++i];
      // Consuming `\"` here keeps its quote from toggling in_phrase; inside a phrase `\(` becomes
      // `\\(` and `\\` becomes four backslashes.
      if (in_phrase && next != '"') {
        // zoekt reads `\\` as one backslash: the escape and what it escapes.
        out += "\\\\";
        out += next == '\\' ? "\\\\" : std::string(1, next);
      } else {
        out += c;
        out += next;
      }
    }
  }
  return out;
}

std::string zoekt_query(const std::optional<std::string>& repo, std::string_view query) {
  const std::string escaped = zoekt_phrase_escapes(query);
  return repo ? detail::exact_repo_query(*repo) + " " + escaped : escaped;
}

}  // namespace dravik::search
