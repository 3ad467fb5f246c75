// Where a byte string may be cut without splitting a UTF-8 character.
#pragma once

#include <cstddef>
#include <string_view>

namespace dravik::dashboard {

// The length of `bytes` without a multi-byte character that is cut off at
// its end (a lead byte followed by fewer continuation bytes than it
// announces). Bytes that are no valid UTF-8 anyway are kept. Pure.
size_t complete_utf8_prefix(std::string_view bytes);

}  // namespace dravik::dashboard
