/*
 * Turns a raw POST body into the JSON object handed to the API. The encoding is taken from a
 * byte-order mark or from the zero bytes at the start. UTF-16 and UTF-32 are converted to UTF-8
 * and a UTF-8 mark is dropped. The UTF-8 is then checked and parsed with a depth limit, and the
 * result must be an object. Every failure ends in refuse(), so all of them give the same 400
 * message.
 */
#include "dravik/dashboard/request_body.h"

#include <cstdint>
#include <optional>
#include <string>

#include "dravik/base/json_parse.h"
#include "dravik/base/text.h"
#include "dravik/dashboard/dashboard_error.h"

namespace dravik::dashboard {
namespace {

enum class Encoding { utf8, utf8_bom, utf16_be, utf16_le, utf32_be, utf32_le };

Encoding detect_encoding(std::string_view b) {
  auto starts = [&](std::string_view prefix) { return b.starts_with(prefix); };
  using namespace std::string_view_literals;
  // The four-byte marks must be tested before the two-byte ones: the UTF-32 little-endian mark
  // begins with the UTF-16 little-endian mark, so the other order would read a UTF-32 LE body as
  // UTF-16.
  if (starts("\x00\x00\xFE\xFF"sv)) return Encoding::utf32_be;
  if (starts("\xFF\xFE\x00\x00"sv)) return Encoding::utf32_le;
  if (starts("\xFE\xFF"sv)) return Encoding::utf16_be;
  if (starts("\xFF\xFE"sv)) return Encoding::utf16_le;
  if (starts("\xEF\xBB\xBF"sv)) return Encoding::utf8_bom;
  // With no mark, the pattern of zeros decides. "{}" in UTF-16LE is '{',0,'}',0: b[1] is zero and
  // b[2] is not, so utf16_le. '{',0,0,0 has three zeros after the first byte, so utf32_le.
  if (b.size() >= 4) {
    if (b[0] == 0) return b[1] != 0 ? Encoding::utf16_be : Encoding::utf32_be;
    if (b[1] == 0) return b[2] != 0 || b[3] != 0 ? Encoding::utf16_le : Encoding::utf32_le;
  } else if (b.size() == 2) {
    if (b[0] == 0) return Encoding::utf16_be;
    if (b[1] == 0) return Encoding::utf16_le;
  }
  return Encoding::utf8;
}

std::uint32_t unit_at(std::string_view b, size_t i, size_t width, bool big_endian) {
  std::uint32_t value = 0;
  for (size_t k = 0; k < width; ++k) {
    // Bytes are folded most significant first. Little-endian bytes 0x34,0x12 read back to front
    // give 0x1234.
    auto byte = static_cast<unsigned char>(b[i + (big_endian ? k : width - 1 - k)]);
    value = value << 8 | byte;
  }
  return value;
}

// UTF-16 or UTF-32 bytes as UTF-8; nullopt when they are not well formed.
std::optional<std::string> wide_to_utf8(std::string_view b, size_t width, bool big_endian) {
  // A byte count that is not a multiple of the width leaves a partial unit at the end.
  if (b.size() % width != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < b.size(); i += width) {
    char32_t cp = unit_at(b, i, width, big_endian);
    if (width == 2 && cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate needs a low one after it. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600, and i skips the low unit.
      if (i + 2 >= b.size()) return std::nullopt;
      char32_t low = unit_at(b, i + 2, 2, big_endian);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return std::nullopt;
    }
    text::append_utf8(out, cp);
  }
  return out;
}

std::optional<std::string> as_utf8(std::string_view raw) {
  switch (detect_encoding(raw)) {
    case Encoding::utf8:
      // Plain UTF-8 is not checked here; decode_body validates it along with the converted forms.
      return std::string(raw);
    case Encoding::utf8_bom:
      return std::string(raw.substr(3));
    case Encoding::utf16_be:
      // The mark is skipped only when present, so a body detected by its zero bytes is converted
      // from its first byte.
      return wide_to_utf8(raw.substr(raw.starts_with("\xFE\xFF") ? 2 : 0), 2, true);
    case Encoding::utf16_le:
      return wide_to_utf8(raw.substr(raw.starts_with("\xFF\xFE") ? 2 : 0), 2, false);
    case Encoding::utf32_be:
      return wide_to_utf8(
          raw.substr(raw.starts_with(std::string_view("\x00\x00\xFE\xFF", 4)) ? 4 : 0), 4, true);
    case Encoding::utf32_le:
      return wide_to_utf8(
          raw.substr(raw.starts_with(std::string_view("\xFF\xFE\x00\x00", 4)) ? 4 : 0), 4, false);
  }
  return std::nullopt;
}

[[noreturn]] void refuse() { throw DashboardError(400, "request body is not valid JSON"); }

}  // namespace

Json decode_body(std::string_view raw) {
  // This test comes before any decoding, so a bodiless POST gives its handler an empty object.
  if (raw.empty()) return Json::object();
  auto text = as_utf8(raw);
  if (!text || !text::is_valid_utf8(*text)) refuse();
  Json value;
  try {
    value = json::parse_nested(*text, MAX_BODY_DEPTH);
  } catch (const ValueError&) {
    refuse();
  }
  // Arrays, strings, numbers and null are refused, so handlers can always index the body as an
  // object.
  if (!value.is_object()) refuse();
  return value;
}

}  // namespace dravik::dashboard
