// Strict decoding of byte ranges of a source file.
//
// Text is always cut from the raw bytes first and decoded afterwards, so the
// parser's byte offsets are never applied to decoded text. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravik::syntax {

// Offset of the first byte that does not belong to a well-formed UTF-8
// sequence (overlongs, surrogates and code points above U+10FFFF are
// ill-formed), or nullopt when all of `bytes` is valid UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

// Throws ValueError naming the offending offset unless `bytes` is valid UTF-8.
void check_utf8(std::string_view bytes);

// The bytes [start, end) of `source` as strict UTF-8 text. Bounds follow
// slicing rules: a negative bound counts from the end, both are clamped to
// [0, size], and start >= end gives "". A byte-order mark stays in the text.
// Throws ValueError when the selected bytes are not valid UTF-8 (including a
// range that splits a multi-byte character).
std::string slice_text(std::string_view source, std::int64_t start, std::int64_t end);

}  // namespace dravik::syntax
