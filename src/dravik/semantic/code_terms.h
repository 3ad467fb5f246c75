// The words of a question that name code.
//
// In "where does HTTPResponse read the status line" only HTTPResponse names
// something of the code; "read", "status" and "line" are common words that
// match lines and definitions all over a repository. Hybrid search credits
// its text and symbol legs for a natural-language question only through
// such code terms. Pure apart from the lookups `declared` makes; safe on any
// thread that may use them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::semantic {

// Whether `word` is the exact name (case kept) of a declaration of the
// repository.
using DeclaredName = std::function<bool(std::string_view word)>;

// The words of `words` (lower-case) that at most one chunk of code in
// `share` holds (word_rarity.h), in their order.
using RareWords = std::function<std::vector<std::string>(const std::vector<std::string>& words,
                                                         std::size_t share)>;

// How rare a declared plain word must be to count: a word of the language at
// most one chunk in ENGLISH_ROW_SHARE (an inverse document frequency of at
// least ln 100), a name the vocabulary cuts into pieces one in
// PIECED_ROW_SHARE (ln 10). A name made up for the code says more than an
// English word, but a repository's own jargon ("glob", "regex") is in
// every other chunk, pieces or not.
inline constexpr std::size_t ENGLISH_ROW_SHARE = 100;
inline constexpr std::size_t PIECED_ROW_SHARE = 10;

// Whether the embedding model's vocabulary holds `word` (lower-case) whole,
// as one piece: a word of the language ("node", "shared", "merge"), where a
// name made up for the code is cut into several ("urlopen", "flock").
using WholeWord = std::function<bool(std::string_view word)>;

// The parts of a lower-case word that make it a word of the language when
// the vocabulary holds them whole, though not the word itself: the
// singular of a plural ("id" of "ids") and each split into two words of at
// least three letters ("multi" and "part" of "multipart"). A compound or a
// plural of words of the language is rare in code only as they are.
std::vector<std::string> word_parts(std::string_view word);

// The search tokens of `query` (namefinder::extract_tokens: lower-cased, in
// order of first occurrence) of the words that name code:
//  - written in a code spelling: with "_", "$" or an inner ".", with letters
//    and digits mixed (not joined by a hyphen: "UTF-8" is a standard's
//    name), with a lower-case letter followed by a capital
//    (camelCase), or with two capitals followed by a lower-case letter
//    (HTTPResponse), though not a plural abbreviation ("URLs", "IDs");
//  - marked as code: right after a backtick or a quote, right before one,
//    or right before "(" ("`emit`", "'emit'", "emit()");
//  - the exact name of a declaration of the repository (`declared`), not a
//    common English word (common_words.h: "every", "value"), that is rare in its text (`rare`), by
//    the share its kind of word asks: a name the model's vocabulary cuts into pieces (`whole`:
//    "urlopen") may be held by more chunks than a word of the language, which also takes in a
//    plural and a compound of whole words (word_parts: "ids", "checksum", "websocket") and an
//    abbreviation in capitals ("URL": the vocabulary is lower-case and need not hold it); a plain
//    word that many chunks hold ("node", "value") is English, whatever the repository declares. So
//    is a plain word that the sentence uses as one of the language: the opening word, when the
//    vocabulary holds it whole or an article follows it (the verb of "walk the routing tree",
//    "parse an argument"), and a lower-case word right after "a" or "an" (the noun of "the branches
//    of an alternation"). Without `declared` or `rare` no plain word counts; without `whole` every
//    word is taken for one of the language.
std::vector<std::string> code_terms(std::string_view query, const DeclaredName& declared = {},
                                    const RareWords& rare = {}, const WholeWord& whole = {});

// The question's words beside its code `terms`, for matching the words of
// names: its search tokens (namefinder::extract_tokens) less the terms, and
// each part of a hyphenated one after it ("percent-decoded" gives
// percent-decoded, percent, decoded); a slash already parts words.
std::vector<std::string> name_matching_words(std::string_view query,
                                             const std::vector<std::string>& terms);

// Whether `text` holds one of `terms` (lower-case), ignoring ASCII case.
bool mentions_any(std::string_view text, const std::vector<std::string>& terms);

}  // namespace dravik::semantic
