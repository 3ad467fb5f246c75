// The chunker's language tables.
//
// LANGUAGES maps exact-case file suffixes to the language names files are
// chunked under; it is the chunker's own table, independent of the syntax
// extraction's. DEF_NODE_TYPES names, for the six languages cut along their
// definitions, the node types that count as definitions; every other language
// is cut into fixed windows. All tables are immutable after first use and safe
// to read from any thread.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace dravik::chunker {

// Suffix (with its dot) to language name; 17 entries, exact case.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 17> LANGUAGES{{
    {".py", "python"},   {".ts", "typescript"}, {".tsx", "tsx"},  {".java", "java"},
    {".kt", "kotlin"},   {".swift", "swift"},   {".go", "go"},    {".rb", "ruby"},
    {".rs", "rust"},     {".c", "c"},           {".h", "c"},      {".cpp", "cpp"},
    {".cs", "csharp"},   {".php", "php"},       {".scala", "scala"}, {".sh", "bash"},
    {".sql", "sql"},
}};

// The suffix of the final component of `path` ("/"-separated): from its last
// "." to the end, unless that dot is the component's first or last character,
// in which case there is none.
std::optional<std::string_view> path_suffix(std::string_view path);

// The language name for `path`'s suffix, or nullopt when LANGUAGES has none.
std::optional<std::string> language_for(std::string_view path);

namespace detail {

using NodeTypes = std::set<std::string, std::less<>>;

// Language name to the node types counted as definitions among the root's
// direct children.
const std::map<std::string, NodeTypes, std::less<>>& DEF_NODE_TYPES();

// Node types that count as classes, in every language.
const NodeTypes& CLASS_NODE_TYPES();

}  // namespace detail
}  // namespace dravik::chunker
