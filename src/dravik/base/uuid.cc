/*
 * Builds a version-4 UUID from 16 OpenSSL random bytes, written as 32 lower-case hex digits.
 */
#include "dravik/base/uuid.h"

#include <openssl/rand.h>

#include "dravik/base/error.h"

namespace dravik {

std::string uuid4_hex() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw RuntimeError("no random bytes available for a UUID");
  }
  // Hex digit 13 becomes '4' and digit 17 one of 8, 9, a or b; each byte writes its high nibble
  // first.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0f];
  }
  return hex;
}

}  // namespace dravik
