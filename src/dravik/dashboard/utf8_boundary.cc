#include "dravik/dashboard/utf8_boundary.h"

namespace dravik::dashboard {
namespace {

// The length of the sequence a lead byte announces; 0 for a byte that
// starts no multi-byte sequence.
size_t announced_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

size_t complete_utf8_prefix(std::string_view bytes) {
  const size_t n = bytes.size();
  // The last lead byte lies within the last three bytes when a cut-off
  // sequence ends the text.
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    auto byte = static_cast<unsigned char>(bytes[n - back]);
    if (is_continuation(byte)) continue;
    size_t length = announced_length(byte);
    return length > back ? n - back : n;
  }
  return n;
}

}  // namespace dravik::dashboard
