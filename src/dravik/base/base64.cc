/*
 * Encodes bytes as base64 with "=" padding and decodes it back; both directions pack three bytes
 * into a 24-bit group that splits into four 6-bit indices into kAlphabet. Decoding returns nullopt
 * when the length is not a multiple of four or when a character outside the alphabet appears
 * anywhere but the trailing padding.
 */
#include "dravik/base/base64.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dravik {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    // A final group of n bytes emits n+1 characters followed by "=": the single byte "M" gives two
    // characters and "==".
    for (size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Only trailing "=" counts as padding. An "=" anywhere else is not in kAlphabet, so it fails the
  // lookup below.
  const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool pad = i >= text.size() - padding;
    const char* digit = pad ? nullptr : std::strchr(kAlphabet, text[i]);
    // strchr matches the terminating NUL of kAlphabet, so a '\0' in the text has to be rejected
    // explicitly.
    if (!pad && (text[i] == '\0' || digit == nullptr)) return std::nullopt;
    group = (group << 6) | (pad ? 0u : static_cast<std::uint32_t>(digit - kAlphabet));
    if (i % 4 == 3) {
      for (int shift = 16; shift >= 0; shift -= 8)
        out += static_cast<char>((group >> shift) & 0xFF);
      group = 0;
    }
  }
  // Padded positions were decoded as zero bits, and the bytes they produced are trimmed here.
  out.resize(out.size() - padding);
  return out;
}

}  // namespace dravik
