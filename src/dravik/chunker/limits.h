// Token budgets and file admission limits of the chunker, and the token
// estimate every size decision uses.
//
// The estimate is the number of Unicode code points divided by 4, rounded
// down: no tokenizer and no byte counts. Character sizes derived from a token
// constant are that constant times 4. Everything here is a compile-time
// constant or a pure function, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dravik::chunker {

// Budget of a whole chunk, header included.
inline constexpr int MAX_TOKENS = 512;
// Part of MAX_TOKENS set aside for the context header (never measured).
inline constexpr int HEADER_RESERVE_TOKENS = 32;
// Text between definitions merges with a neighbour only while together
// they stay within this estimate, and only when one of them is below
// SMALL_TOKENS.
inline constexpr int MIN_TOKENS = 256;
// Text between definitions this small (a package line, an import block)
// joins a neighbour rather than standing alone; a definition never joins
// another one, however small.
inline constexpr int SMALL_TOKENS = 48;
// Version of the stored chunk text format; part of a vector table's identity.
inline constexpr int CONTENT_FORMAT = 4;
// Characters at the head of a file searched for generated-file banners.
inline constexpr std::size_t BANNER_SCAN_CHARS = 2048;
// Longest line, in characters, of an admitted file.
inline constexpr std::size_t MAX_LINE_CHARS = 5000;
// Largest admitted file, in bytes.
inline constexpr std::uint64_t MAX_FILE_BYTES = 1048576;

namespace detail {

// Budget of a chunk body: definitions estimated above it are split, and
// windows hold at most this many tokens' worth of characters.
inline constexpr int EFFECTIVE_MAX_TOKENS = MAX_TOKENS - HEADER_RESERVE_TOKENS;

// The token estimate of `text` (UTF-8): code points / 4, rounded down.
int tokens(std::string_view text);

}  // namespace detail
}  // namespace dravik::chunker
