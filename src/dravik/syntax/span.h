// Span: a range of a source file in the parser's coordinates.
//
// Byte offsets index the raw file bytes (no decoding, no newline conversion,
// no byte-order-mark removal); lines are 0-based rows and characters are byte
// columns within their line. A plain value; safe to share between threads.
#pragma once

#include <cstdint>

namespace dravik::syntax {

struct Span {
  std::int64_t start_byte = 0;
  std::int64_t end_byte = 0;  // one past the last byte
  std::int64_t start_line = 0;
  std::int64_t start_character = 0;
  std::int64_t end_line = 0;
  std::int64_t end_character = 0;

  bool operator==(const Span&) const = default;
};

}  // namespace dravik::syntax
