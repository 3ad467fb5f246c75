// Standard base64 (RFC 4648 alphabet, "=" padding). Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravik {

std::string base64_encode(std::string_view bytes);
// The bytes of standard base64 text with its "=" padding; nullopt for text
// that is not base64 (a foreign character, a wrong length or misplaced padding).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace dravik
