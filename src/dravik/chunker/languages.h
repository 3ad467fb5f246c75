// The chunker's language table.
//
// LANGUAGES maps exact-case file suffixes to the language names files are
// chunked under; every one of them is parsed and cut along the definitions
// the syntax layer's declaration rules find. Immutable; safe to read from
// any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dravik/syntax/languages.h"

namespace dravik::chunker {

// The suffixes the semantic index chunks: 21 of the syntax table's 31. The
// chunker handles fewer files than the syntax layer parses, on purpose: one
// suffix for most languages (".kts", ".mts", ".hpp", ".bash" and the like
// are parsed for declarations but not chunked). Their language names are
// the syntax table's (syntax::LANGUAGE_EXTENSIONS).
inline constexpr std::array<std::string_view, 21> CHUNKED_SUFFIXES = {
    ".py", ".js", ".jsx", ".mjs", ".cjs", ".ts", ".tsx", ".java",  ".kt", ".swift", ".go",
    ".rb", ".rs", ".c",   ".h",   ".cpp", ".cs", ".php", ".scala", ".sh", ".sql",
};

// Suffix (with its dot) to language name; exact case.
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

// Whether files of `language` are parsed and cut along their definitions
// (any language of the syntax layer); text of any other language name is
// cut into windows without a parse.
bool cut_along_definitions(std::string_view language);

}  // namespace dravik::chunker
