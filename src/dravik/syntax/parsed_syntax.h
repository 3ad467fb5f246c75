// ParsedSyntax: the outcome of extracting one file, and the parse states.
//
// Everything but `tree` is a plain value that may be kept and shared; `tree`
// stays with the worker that produced the outcome (see tree.h), which is why
// the record is move-only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/syntax/syntax_symbol.h"
#include "dravik/syntax/tree.h"

namespace dravik::syntax {

inline constexpr std::string_view STATE_PARSED = "parsed";
inline constexpr std::string_view STATE_PARTIAL = "partial";
inline constexpr std::string_view STATE_FAILED = "failed";
inline constexpr std::string_view STATE_SKIPPED = "skipped";
inline constexpr std::string_view STATE_UNSUPPORTED = "unsupported";

// Every parse state, in the order states are listed and counted. Extraction
// yields only the first three; the declaration store assigns the others.
inline constexpr std::array<std::string_view, 5> PARSE_STATES = {
    STATE_PARSED, STATE_PARTIAL, STATE_FAILED, STATE_SKIPPED, STATE_UNSUPPORTED};

struct ParsedSyntax {
  std::string file_path;
  std::string file_hash;  // lower-case hex SHA-256 of the raw bytes
  std::string language;
  std::string parser_identity;  // grammar_identity(language)
  std::string state;            // "parsed", "partial" or "failed"
  std::optional<std::string> reason;  // absent for "parsed"
  std::vector<SyntaxSymbol> symbols;  // walk order; empty for "failed"
  std::optional<Tree> tree;           // absent for "failed"
};

}  // namespace dravik::syntax
