// Stepping through text that is already known to be valid UTF-8.
//
// Every stage of the tokenizer works on valid UTF-8: the input is decoded with
// replacement once, and each stage writes only whole code points.
#pragma once

#include <cstddef>
#include <string_view>

namespace dravik::tokenizer {

// Bytes of the sequence that starts with `lead`. REQUIRES: `lead` starts a sequence.
inline size_t utf8_sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The code point at `pos`; advances `pos` past it.
// REQUIRES: `text` is valid UTF-8 and `pos` is the start of a sequence before its end.
inline char32_t next_code_point(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  const size_t length = utf8_sequence_length(lead);
  char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(pos + i) & 0x3F);
  pos += length;
  return cp;
}

}  // namespace dravik::tokenizer
