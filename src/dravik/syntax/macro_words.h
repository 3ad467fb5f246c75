// Reading macro names in C and C++ source text: what the macro finders
// (class_head_macros.h, annotation_macros.h) share. Pure; thread-safe.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string_view>

namespace dravik::syntax::detail {

inline bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A macro name: capitals, digits and underscores, with a capital, at least
// two characters.
inline bool is_macro_name(std::string_view word) {
  bool capital = false;
  for (char c : word) {
    if (c >= 'A' && c <= 'Z') {
      capital = true;
    } else if (!(c >= '0' && c <= '9') && c != '_') {
      return false;
    }
  }
  return capital && word.size() >= 2;
}

// The point of byte `to` of `source`, counted on from byte `from` at `point`.
inline TSPoint advance(std::string_view source, uint32_t from, TSPoint point, uint32_t to) {
  for (uint32_t i = from; i < to; ++i) {
    if (source[i] == '\n') {
      ++point.row;
      point.column = 0;
    } else {
      ++point.column;
    }
  }
  return point;
}

}  // namespace dravik::syntax::detail
