// Random identifiers.
//
// Thread-safe; the bytes come from OpenSSL's cryptographically secure
// generator.
#pragma once

#include <string>

namespace dravik {

// A random version-4 UUID as 32 lower-case hex digits without dashes (the
// form of Python's uuid.uuid4().hex). Throws RuntimeError when the system
// cannot supply random bytes.
std::string uuid4_hex();

}  // namespace dravik
