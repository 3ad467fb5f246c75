// The words of a question that name code.
//
// In "where does HTTPResponse read the status line" only HTTPResponse names
// something of the code; "read", "status" and "line" are common words that
// match lines and definitions all over a repository. Hybrid search credits
// its text and symbol legs for a natural-language question only through
// such code terms. Pure apart from the lookups `declared` makes; safe on any
// thread that may use them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::semantic {

// Whether `word` is the exact name (case kept) of a declaration of the
// repository.
using DeclaredName = std::function<bool(std::string_view word)>;

// The words of `words` (lower-case) that are rare in the repository's text
// (word_rarity.h), in their order.
using RareWords = std::function<std::vector<std::string>(const std::vector<std::string>& words)>;

// The search tokens of `query` (namefinder::extract_tokens: lower-cased, in
// order of first occurrence) of the words that name code:
//  - written in a code spelling: with "_", "$" or an inner ".", with letters
//    and digits mixed, with a lower-case letter followed by a capital
//    (camelCase), or with two capitals followed by a lower-case letter
//    (HTTPResponse);
//  - marked as code: right after a backtick or a quote, right before one,
//    or right before "(" ("`emit`", "'emit'", "emit()");
//  - the exact name of a declaration of the repository (`declared`) that is
//    rare in its text (`rare`): a plain word that many chunks hold ("node",
//    "value") is English, whatever the repository declares. Without either
//    lookup no plain word counts.
std::vector<std::string> code_terms(std::string_view query, const DeclaredName& declared = {},
                                    const RareWords& rare = {});

// Whether `text` holds one of `terms` (lower-case), ignoring ASCII case.
bool mentions_any(std::string_view text, const std::vector<std::string>& terms);

}  // namespace dravik::semantic
