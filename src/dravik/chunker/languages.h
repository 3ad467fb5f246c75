// The chunker's language tables.
//
// LANGUAGES maps exact-case file suffixes to the language names files are
// chunked under. DEF_NODE_TYPES names, for the six languages cut along their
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

#include "dravik/syntax/languages.h"

namespace dravik::chunker {

// The suffixes the semantic index chunks: 17 of the syntax table's 31. The
// chunker handles fewer files than the syntax layer parses, on purpose: no
// JavaScript at all, and one suffix for most languages (".kts", ".mts",
// ".hpp", ".bash" and the like are parsed for declarations but not chunked).
// Their language names are the syntax table's (syntax::LANGUAGE_EXTENSIONS).
inline constexpr std::array<std::string_view, 17> CHUNKED_SUFFIXES = {
    ".py", ".ts", ".tsx", ".java", ".kt",  ".swift", ".go", ".rb",  ".rs",
    ".c",  ".h",  ".cpp", ".cs",   ".php", ".scala", ".sh", ".sql",
};

// Suffix (with its dot) to language name; 17 entries, exact case.
inline constexpr auto LANGUAGES = [] {
  std::array<std::pair<std::string_view, std::string_view>, CHUNKED_SUFFIXES.size()> table{};
  for (std::size_t i = 0; i < CHUNKED_SUFFIXES.size(); ++i) {
    table[i] = {CHUNKED_SUFFIXES[i], *syntax::language_of_suffix(CHUNKED_SUFFIXES[i])};
  }
  return table;
}();

// The language name for `path`'s suffix (text::path_suffix), or nullopt when
// LANGUAGES has none.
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
