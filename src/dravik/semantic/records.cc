/*
 * Tests query text for zoekt syntax by walking every position and trying only those at the start
 * or after a blank. At those positions it checks for a field name followed by ':', and for
 * has_zoekt_syntax also a '-' against a word. Quotes and parentheses count anywhere.
 * no_semantic_index builds the standard missing-index error.
 */
#include "dravik/semantic/records.h"

namespace dravik::semantic {

namespace {

// The fields zoekt reads before a ":".
constexpr std::string_view ZOEKT_FIELDS[] = {
    "r", "repo",   "f",    "file",     "sym",  "lang",   "l",     "case", "content",
    "c", "branch", "type", "archived", "fork", "public", "regex", "meta"};

// The same six characters std::isspace accepts in the C locale.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether `at` starts the query or follows a blank.
bool starts_a_word(std::string_view query, std::size_t at) {
  return at == 0 || is_blank(query[at - 1]);
}

bool field_at(std::string_view query, std::size_t at) {
  const std::string_view rest = query.substr(at);
  for (std::string_view field : ZOEKT_FIELDS) {
    // The size test keeps rest[field.size()] in range. "sym:Parser" matches at "sym", while
    // "symbol:x" does not, since rest[3] is 'b'. A trailing "sym:" still matches.
    if (rest.size() > field.size() && rest.starts_with(field) && rest[field.size()] == ':') {
      return true;
    }
  }
  return false;
}

}  // namespace

bool has_zoekt_field(std::string_view query) {
  for (std::size_t at = 0; at < query.size(); ++at) {
    if (starts_a_word(query, at) && field_at(query, at)) return true;
  }
  return false;
}

bool has_zoekt_syntax(std::string_view query) {
  if (query.find_first_of("\"()") != std::string_view::npos) return true;
  for (std::size_t at = 0; at < query.size(); ++at) {
    if (!starts_a_word(query, at)) continue;
    // "-foo" is a negation, but a lone "-" followed by a blank or ending the text, as in "a - b",
    // is not.
    if (query[at] == '-' && at + 1 < query.size() && !is_blank(query[at + 1])) return true;
    if (field_at(query, at)) return true;
  }
  return false;
}

NoSemanticIndexError no_semantic_index(const std::string& slug) {
  return NoSemanticIndexError("no semantic index for " + slug + " — run dravik reindex " + slug);
}

}  // namespace dravik::semantic
