// Standard base64 (RFC 4648 alphabet, "=" padding). Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace dravik {

std::string base64_encode(std::string_view bytes);

}  // namespace dravik
