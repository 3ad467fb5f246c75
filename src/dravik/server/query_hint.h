// What to do with a searchCode query the text search refused: a term that
// is no valid regular expression searched for as literal text, and for
// the other refusals (an unbalanced parenthesis or quote) a fix the agent
// can apply at once. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravik::server {

// The advice for `query`, which zoekt refused with `reason` (its parse
// error, such as "error parsing regexp: missing closing ): `f(`"): one
// sentence, ending with a corrected query when one can be given.
std::string rejected_query_hint(std::string_view query, std::string_view reason);

// `text` with the characters that regular expressions treat specially
// preceded by a backslash.
std::string escape_regex(std::string_view text);

// For a `query` zoekt refused with `reason` because a regular expression in
// it is invalid: the query with each term and phrase that holds the part
// zoekt quotes made literal text (escape_regex; a phrase keeps its `\"`),
// fields, negations and quotes kept. nullopt for any other refusal, or when
// no term holds that part.
std::optional<std::string> literal_query(std::string_view query, std::string_view reason);

// `query` as one quoted phrase that matches its text literally: a query
// zoekt cannot parse is searched for so, and a line that spells a query of
// several terms whole is found so.
std::string literal_phrase(std::string_view query);

// True for a query of several plain terms that reads as code (it holds a
// parenthesis), such as `function parse(`: no phrase, field or operator.
bool reads_as_code_line(std::string_view query);

// What zoekt found wrong with a regular expression ("missing closing )"),
// from its `reason`; empty for another refusal.
std::string regex_problem(std::string_view reason);

}  // namespace dravik::server
