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

// What became of one file. Extraction yields only the first three; the
// declaration store assigns the others. Stored as text().
enum class ParseState { parsed, partial, failed, skipped, unsupported };

// Every parse state, in the order states are listed and counted.
inline constexpr std::array<ParseState, 5> PARSE_STATES = {ParseState::parsed, ParseState::partial,
                                                           ParseState::failed, ParseState::skipped,
                                                           ParseState::unsupported};

constexpr std::string_view text(ParseState state) {
  switch (state) {
    case ParseState::parsed:
      return "parsed";
    case ParseState::partial:
      return "partial";
    case ParseState::failed:
      return "failed";
    case ParseState::skipped:
      return "skipped";
    case ParseState::unsupported:
      return "unsupported";
  }
  return "";
}

// The state whose text() is `stored`; nullopt for any other text.
constexpr std::optional<ParseState> parse_state(std::string_view stored) {
  for (ParseState state : PARSE_STATES) {
    if (text(state) == stored) return state;
  }
  return std::nullopt;
}

struct ParsedSyntax {
  std::string file_path;
  std::string file_hash;  // lower-case hex SHA-256 of the raw bytes
  std::string language;
  std::string parser_identity;        // grammar_identity(language)
  ParseState state;                   // parsed, partial or failed
  std::optional<std::string> reason;  // absent for parsed
  std::vector<SyntaxSymbol> symbols;  // walk order; empty for failed
  std::optional<Tree> tree;           // absent for failed
};

}  // namespace dravik::syntax
