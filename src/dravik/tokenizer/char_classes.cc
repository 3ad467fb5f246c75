/*
 * Answers the character-class questions of the BERT-style stages: sorted range tables for control
 * characters, punctuation and non-spacing marks, ICU for white space and lower-casing, and fixed
 * blocks for CJK ideographs.
 */
#include "dravik/tokenizer/char_classes.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "dravik/base/text.h"

namespace dravik::tokenizer {
namespace {

struct CodePointRange {
  char32_t first, last;
};

#include "dravik/tokenizer/reference_char_classes.inc"

template <const auto& ranges>
bool in_ranges(char32_t cp) {
  // ASCII, most of any text, is answered from a table built once per class.
  static const auto ascii = [] {
    std::array<bool, 128> table{};
    for (const CodePointRange& range : ranges) {
      for (char32_t c = range.first; c <= range.last && c < 128; ++c) table[c] = true;
    }
    return table;
  }();
  if (cp < 128) return ascii[cp];
  // The range tables must be sorted and disjoint: upper_bound finds the first range starting after
  // cp, and cp is in the class only if the range before it ends at or after cp. With ranges
  // [10,20] and [30,40], cp 35 finds [30,40] and is in; cp 25 finds [10,20], which ends before it,
  // and is out.
  const auto* it =
      std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                       [](char32_t c, const CodePointRange& r) { return c < r.first; });
  return it != std::begin(ranges) && cp <= std::prev(it)->last;
}

}  // namespace

bool is_whitespace(char32_t cp) {
  // ASCII white space is the blank plus tab, line feed, vertical tab, form feed and carriage
  // return.
  if (cp < 128) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

bool is_control(char32_t cp) { return in_ranges<kControl>(cp); }

bool is_punctuation(char32_t cp) { return in_ranges<kPunctuation>(cp); }

bool is_cjk_ideograph(char32_t cp) {
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x20000 && cp <= 0x2A6DF) || (cp >= 0x2A700 && cp <= 0x2B73F) ||
         (cp >= 0x2B740 && cp <= 0x2B81F) || (cp >= 0x2B920 && cp <= 0x2CEAF) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x2F800 && cp <= 0x2FA1F);
}

bool is_nonspacing_mark(char32_t cp) { return in_ranges<kNonspacingMark>(cp); }

void append_lowercase(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
    return;
  }
  // One code point alone has no casing context, so the full mapping of the
  // root locale is exactly the context-free one.
  UChar in[2];
  int32_t in_length = 0;
  // A code point needs at most two UTF-16 units, a surrogate pair.
  U16_APPEND_UNSAFE(in, in_length, static_cast<UChar32>(cp));
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects the root locale; eight units hold the lowered result.
  const int32_t length = u_strToLower(lowered, 8, in, in_length, "", &status);
  // On any ICU failure the code point is appended unchanged rather than dropped.
  if (U_FAILURE(status)) {
    text::append_utf8(out, cp);
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT_UNSAFE(lowered, i, c);
    text::append_utf8(out, static_cast<char32_t>(c));
  }
}

}  // namespace dravik::tokenizer
