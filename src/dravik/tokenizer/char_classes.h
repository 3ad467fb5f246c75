// The character classes the reference tokenizers use, by code point.
//
// BERT's normaliser and pre-tokeniser split and filter text by white space,
// "control" characters, punctuation, CJK ideographs and non-spacing marks,
// each defined a little differently from the usual Unicode predicates (see
// each function). Control characters, punctuation and non-spacing marks follow
// the reference library's older Unicode tables, taken from it as ranges
// (reference_char_classes.inc); white space and case mappings come from ICU,
// which agrees with the reference on every code point. Pure; thread-safe.
#pragma once

#include <string>

namespace dravik::tokenizer {

// The White_Space property.
bool is_whitespace(char32_t cp);
// A character of category Cc, Cf or Co, except tab, line feed and carriage
// return (unassigned code points are not control characters).
bool is_control(char32_t cp);
// ASCII punctuation (which includes $+<=>^`|~) or a character of a P* category.
bool is_punctuation(char32_t cp);
// One of the CJK ideograph blocks BERT puts spaces around.
bool is_cjk_ideograph(char32_t cp);
// Category Mn.
bool is_nonspacing_mark(char32_t cp);
// Appends the full lower-case mapping of `cp` alone, without context (so a
// capital sigma always becomes σ, never the final form ς).
void append_lowercase(std::string& out, char32_t cp);

}  // namespace dravik::tokenizer
