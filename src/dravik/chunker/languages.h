// The chunker's language table.
//
// LANGUAGES maps exact-case file suffixes to the language names files are
// chunked under; every one of them is parsed and cut along the definitions
// the syntax layer's declaration rules find. Immutable; safe to read from
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dravik/syntax/languages.h"

namespace dravik::chunker {

// Suffix (with its dot) to language name, exact case: the semantic index
// chunks every file the syntax layer parses, under the syntax table's
// language names.
inline constexpr const auto& LANGUAGES = syntax::LANGUAGE_EXTENSIONS;

// The language name for `path`'s suffix (text::path_suffix), or nullopt when
// LANGUAGES has none.
std::optional<std::string> language_for(std::string_view path);

// Whether files of `language` are parsed and cut along their definitions
// (any language of the syntax layer); text of any other language name is
// cut into windows without a parse.
bool cut_along_definitions(std::string_view language);

}  // namespace dravik::chunker
