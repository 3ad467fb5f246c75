/*
 * Turns a zoekt parse refusal into either a rewritten query or a sentence of advice. regex_problem
 * and quoted_fragment pick the refusal text apart. literal_query escapes only the terms that
 * contain the quoted fragment, using escape_regex, and leaves the rest as they are.
 * rejected_query_hint chooses a fixed sentence from keywords in the reason. literal_phrase and
 * reads_as_code_line cover a query that should be searched whole as one literal phrase.
 */
#include "dravik/server/query_hint.h"

#include <algorithm>
#include <cctype>

namespace dravik::server {
namespace {

constexpr std::string_view kRegexSpecials = "\\.()[]{}*+?|^$";

// Every occurrence of `from` in `text` replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t at; (at = text.find(from, pos)) != std::string_view::npos;
       pos = at + from.size()) {
    out.append(text.substr(pos, at - pos)).append(to);
  }
  return out.append(text.substr(pos));
}

// The text between the last pair of backticks of `reason` (zoekt quotes the
// offending part of a regular expression so), or "".
std::string_view quoted_fragment(std::string_view reason) {
  // A backtick at position 0 leaves no room before it for an opening one.
  const std::size_t close = reason.rfind('`');
  if (close == std::string_view::npos || close == 0) return {};
  // For example, "missing closing ): `f(`" yields "f(".
  const std::size_t open = reason.rfind('`', close - 1);
  if (open == std::string_view::npos) return {};
  return reason.substr(open + 1, close - open - 1);
}

// A phrase's text with its special characters escaped, its `\"` kept.
std::string escape_phrase(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escaped quote is copied as it is, so the phrase still closes where the user meant it to.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
      out += "\\\"";
      ++i;
      continue;
    }
    out += escape_regex(text.substr(i, 1));
  }
  return out;
}

constexpr std::string_view kRegexRefusal = "error parsing regexp: ";

}  // namespace

std::string regex_problem(std::string_view reason) {
  // The problem runs from after the marker up to ": `"; "error parsing regexp: missing closing ):
  // `f(`" gives "missing closing )".
  const std::size_t at = reason.find(kRegexRefusal);
  if (at == std::string_view::npos) return "";
  std::string_view problem = reason.substr(at + kRegexRefusal.size());
  return std::string(problem.substr(0, problem.find(": `")));
}

std::optional<std::string> literal_query(std::string_view query, std::string_view reason) {
  const std::string_view fragment = quoted_fragment(reason);
  // Both a regexp refusal and a quoted fragment are needed to tell which terms to escape.
  if (regex_problem(reason).empty() || fragment.empty()) return std::nullopt;
  std::string out;
  bool changed = false;
  std::size_t i = 0;
  while (i < query.size()) {
    // Spaces are copied one by one, which keeps the query's spacing.
    if (query[i] == ' ') {
      out += query[i++];
      continue;
    }
    // A negation and a field ("-f:") stay as they are.
    std::size_t body = i;
    // A leading '-' and a run of letters ending in ':' are copied unchanged, so "-file:x(" copies
    // "-file:" and treats "x(" as the term.
    if (query[body] == '-') ++body;
    std::size_t field = body;
    while (field < query.size() && std::isalpha(static_cast<unsigned char>(query[field]))) ++field;
    if (field > body && field < query.size() && query[field] == ':') body = field + 1;
    out += query.substr(i, body - i);
    if (body < query.size() && query[body] == '"') {
      std::size_t end = body + 1;
      while (end < query.size() && query[end] != '"') end += query[end] == '\\' ? 2 : 1;
      // A backslash at the very end would push end one character past the size.
      end = std::min(end, query.size());
      const std::string_view text = query.substr(body + 1, end - body - 1);
      // Only a term that contains the fragment is escaped; the other terms stay regular
      // expressions.
      const bool refused = text.find(fragment) != std::string_view::npos;
      out += "\"" + (refused ? escape_phrase(text) : std::string(text));
      if (end < query.size()) out += '"';
      changed = changed || refused;
      i = end + 1;
      continue;
    }
    const std::size_t end = std::min(query.find(' ', body), query.size());
    const std::string_view text = query.substr(body, end - body);
    const bool refused = text.find(fragment) != std::string_view::npos;
    out += refused ? escape_regex(text) : std::string(text);
    changed = changed || refused;
    i = end;
  }
  // nullopt when no term held the fragment, so the caller can tell that nothing was rewritten.
  if (!changed) return std::nullopt;
  return out;
}

std::string literal_phrase(std::string_view query) {
  std::string out = "\"";
  // Each quote becomes \" and each special character gets a backslash, so f(x becomes f\(x inside
  // the quotes.
  for (const char c : query) out += c == '"' ? std::string("\\\"") : escape_regex({&c, 1});
  return out + "\"";
}

bool reads_as_code_line(std::string_view query) {
  // The query needs a parenthesis and must hold no quote, because a quote would already make a
  // phrase.
  if (query.find('(') == std::string_view::npos || query.find('"') != std::string_view::npos) {
    return false;
  }
  std::size_t terms = 0;
  for (std::size_t i = 0; i < query.size();) {
    const std::size_t end = std::min(query.find(' ', i), query.size());
    const std::string_view term = query.substr(i, end - i);
    if (!term.empty()) {
      // Operators and negations mark a structured query, not a line of code.
      if (term == "or" || term == "and" || term == "not" || term.starts_with('-')) return false;
      const std::size_t colon = term.find(':');
      const std::size_t letters = static_cast<std::size_t>(
          std::find_if_not(term.begin(), term.end(),
                           [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) -
          term.begin());
      // A term whose letters run straight to its first colon, such as "lang:go", counts as a
      // field.
      if (colon != std::string_view::npos && colon == letters && colon > 0) return false;
      ++terms;
    }
    // end + 1 steps over one space; a double space gives an empty term, which is skipped.
    i = end + 1;
  }
  // "parse(" alone is false, while "function parse(" is true.
  return terms > 1;
}

std::string escape_regex(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (kRegexSpecials.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string rejected_query_hint(std::string_view query, std::string_view reason) {
  if (reason.find("regexp") != std::string_view::npos) {
    const std::string_view fragment = quoted_fragment(reason);
    std::string advice =
        "every term is a regular expression: escape ( ) [ ] { } * + ? | with a backslash to "
        "match them as text";
    // The corrected query is offered only when the fragment occurs in the query: with "f(x" and
    // fragment "f(", the hint ends "f\(x".
    if (!fragment.empty() && query.find(fragment) != std::string_view::npos) {
      advice += ", as in: " + replace_all(query, fragment, escape_regex(fragment));
    }
    return advice;
  }
  if (reason.find("quoted string") != std::string_view::npos) {
    return "a quote opens a phrase that another quote must close; write \\\" for a quote "
           "character";
  }
  if (reason.find("extra tokens") != std::string_view::npos ||
      reason.find("parenthes") != std::string_view::npos) {
    return "parentheses group terms, as in (a or b), and must balance; write \\( or \\) for a "
           "parenthesis in the text";
  }
  // The fallback for any refusal that none of the keywords above recognize.
  return "see searchCode's description for the query language";
}

}  // namespace dravik::server
