// Texts that name the first few items of a list and tell how many more
// there are, as run lines, status and answers do: "a, b and 3 more",
// "a, b, …". Pure; thread-safe.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace dravik::text {

// The first `shown` of `names` (all of them when fewer), joined by
// `separator`.
std::string first_names(std::span<const std::string> names, std::size_t shown,
                        std::string_view separator = ", ");

// first_names(names, shown), then " and <k> more" when it names k fewer
// than `total`: "a, b and 3 more".
std::string first_and_more(std::span<const std::string> names, std::size_t shown,
                           std::size_t total);

// first_names(names, shown), then ", …" when it names fewer than `total`:
// "a, b, …".
std::string first_and_ellipsis(std::span<const std::string> names, std::size_t shown,
                               std::size_t total);

}  // namespace dravik::text
