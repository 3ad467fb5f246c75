// What to tell an agent whose searchCode query the text search refused:
// the refusal turned into a fix it can apply at once (a term that is no
// valid regular expression, with its special characters escaped; an
// unbalanced parenthesis or quote). Pure; thread-safe.
#pragma once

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

}  // namespace dravik::server
