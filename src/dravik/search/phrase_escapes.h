// The query an agent writes, as zoekt must read it. A term is a regular
// expression, and an agent escapes a special character the same way inside
// a quoted phrase as outside one ("def request\(", reactive\(). zoekt takes
// one backslash away inside quotes before it reads the phrase as a regular
// expression, so the phrase would lose the escape: `"Name\(\) string"` would
// match "Name string". Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravik::search {

// `query` with every backslash inside a quoted phrase doubled, except the one
// of `\"` (a quote character within the phrase); text outside phrases, and
// `\"` there (a quote character, no phrase), unchanged.
std::string zoekt_phrase_escapes(std::string_view query);

// The query zoekt gets for `query` as it was written: with its phrase
// escapes, behind the anchored, escaped filter of exactly `repo` when given
// (so "api" never matches "api_v2" and nothing in the name reads as query
// syntax).
std::string zoekt_query(const std::optional<std::string>& repo, std::string_view query);

}  // namespace dravik::search
