// UTF-8 checking, replacement decoding, encoding and code-point slicing.
#include <algorithm>

#include "dravik/base/text.h"

namespace dravik::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t cp;  // kReplacement when `valid` is false
  size_t size;  // bytes consumed: the whole sequence or its maximal invalid subpart
  bool valid;
};

// Decodes the sequence at the start of `bytes` following the well-formed
// byte ranges of the Unicode standard (table 3-7). An ill-formed sequence
// consumes its lead byte plus every continuation byte that could still have
// completed it, so each maximal subpart becomes one U+FFFD.
// REQUIRES: !bytes.empty().
Decoded decode_next(std::string_view bytes) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  size_t length;
  char32_t cp;
  unsigned char second_min = 0x80, second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) second_min = 0xA0;  // overlong
    if (lead == 0xED) second_max = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) second_min = 0x90;  // overlong
    if (lead == 0xF4) second_max = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }

  for (size_t i = 1; i < length; ++i) {
    const unsigned char min = i == 1 ? second_min : 0x80;
    const unsigned char max = i == 1 ? second_max : 0xBF;
    if (i >= bytes.size() || byte(i) < min || byte(i) > max) return {kReplacement, i, false};
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return {cp, length, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Decoded d = decode_next(bytes);
    if (!d.valid) return false;
    bytes.remove_prefix(d.size);
  }
  return true;
}

std::string decode_utf8_replace(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return to_utf8(code_points(bytes));
}

std::u32string code_points(std::string_view utf8) {
  std::u32string cps;
  cps.reserve(utf8.size());
  while (!utf8.empty()) {
    const Decoded d = decode_next(utf8);
    cps.push_back(d.cp);
    utf8.remove_prefix(d.size);
  }
  return cps;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string to_utf8(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) append_utf8(out, cp);
  return out;
}

size_t length(std::string_view utf8) {
  size_t count = 0;
  while (!utf8.empty()) {
    utf8.remove_prefix(decode_next(utf8).size);
    ++count;
  }
  return count;
}

std::string slice(std::string_view utf8, std::int64_t start, std::optional<std::int64_t> stop) {
  const std::u32string cps = code_points(utf8);
  const auto size = static_cast<std::int64_t>(cps.size());
  const auto clamp = [size](std::int64_t index) {
    if (index < 0) index += size;
    return std::clamp<std::int64_t>(index, 0, size);
  };
  const std::int64_t begin = clamp(start);
  const std::int64_t end = clamp(stop.value_or(size));
  if (begin >= end) return {};
  return to_utf8(std::u32string_view(cps).substr(begin, end - begin));
}

}  // namespace dravik::text
