// zoekt keeps a file it holds without its text (over its size limit, binary,
// with too many distinct trigrams) as one line that says why:
// "NOT-INDEXED: <reason>". That line is zoekt's, not the file's.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dravik::search {

inline constexpr std::string_view ZOEKT_SKIP_MARKER = "NOT-INDEXED: ";
// zoekt's reasons, each with our wording of it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> ZOEKT_SKIP_REASONS = {
    {
        {"exceeds the maximum size limit", "over 2 MiB"},
        {"contains binary content", "binary"},
        {"contains too many trigrams", "too many distinct trigrams"},
    }};

// Our wording of the reason zoekt's placeholder line `line` gives ("over
// 2 MiB", "binary", "too many distinct trigrams"); nullopt for any other
// line, and for the reasons no one searches for (a file of one or two bytes,
// a blob the repository lacks).
std::optional<std::string> zoekt_skip_reason(std::string_view line);

}  // namespace dravik::search
