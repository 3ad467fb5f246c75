/*
 * Checks UTF-8 by reading each lead byte, working out the length of its sequence and the allowed
 * range of its continuation bytes, and cuts byte ranges of a source into text only after that
 * check passes. slice_text first turns its bounds into offsets within the source, then takes the
 * raw bytes, then checks them, so an error names an offset in the whole source and not in the
 * slice.
 */
#include "dravik/syntax/slice_text.h"

#include <algorithm>

#include "dravik/base/error.h"

namespace dravik::syntax {

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    // Only the second byte is narrowed, for leads E0, ED, F0 and F4. For example, E0 80 80 fails
    // at its lead, since 0x80 is below 0xA0.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the 2nd byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlongs
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // no overlongs
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      // This covers bare continuation bytes 0x80 to 0xBF, the overlong leads C0 and C1, and leads
      // above F4.
      return i;
    }
    // A sequence cut short by the end of the input reports the offset of its lead byte.
    if (i + 1 >= size || data[i + 1] < low || data[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if (i + k >= size || (data[i + k] & 0xC0) != 0x80) return i;
    }
    i += length;
  }
  return std::nullopt;
}

namespace {

// Throws ValueError unless `bytes`, found at `base` in its source, is UTF-8.
void check_utf8_at(std::string_view bytes, std::size_t base) {
  if (auto offset = first_invalid_utf8(bytes)) {
    // Adding base turns the offset within the slice into an offset within the full source.
    throw ValueError("invalid UTF-8 at byte offset " + std::to_string(base + *offset));
  }
}

}  // namespace

void check_utf8(std::string_view bytes) { check_utf8_at(bytes, 0); }

std::string slice_text(std::string_view source, std::int64_t start, std::int64_t end) {
  const auto size = static_cast<std::int64_t>(source.size());
  auto clamp = [size](std::int64_t bound) {
    // With size 10, a start of -3 becomes 7, -20 clamps to 0, and 15 clamps to 10.
    if (bound < 0) bound += size;
    return std::clamp<std::int64_t>(bound, 0, size);
  };
  start = clamp(start);
  end = clamp(end);
  // An empty or reversed range is returned without any UTF-8 check.
  if (start >= end) return {};
  std::string_view bytes =
      source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  // A range that starts or ends inside a multi-byte character fails here.
  check_utf8_at(bytes, static_cast<std::size_t>(start));
  return std::string(bytes);
}

}  // namespace dravik::syntax
