// Fixed overlapping windows over lines of text.
//
// A window holds consecutive pieces (lines, or slices of lines too long for
// one window) joined by "\n", at most 1920 characters counting one line feed
// per piece, and re-uses the last ~200 characters of pieces of the window
// before it. Lines are split by the Python splitlines rule and rejoined with
// "\n" only. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dravik/chunker/chunk.h"

namespace dravik::chunker::detail {

struct Window {
  std::string text;
  int start_line = 0;
  int end_line = 0;  // inclusive

  bool operator==(const Window&) const = default;
};

// Windows over `lines` (texts without line breaks), the first numbered
// `base_line`. No lines, no windows.
std::vector<Window> window_lines(const std::vector<std::string>& lines, int base_line);

// One chunk per window of `text` split into lines, the first line numbered
// `base_line`, each with `symbol` and `parent`.
std::vector<Chunk> windowed_chunks(std::string_view text, int base_line, std::string_view rel_path,
                                   std::string_view language, std::string_view file_hash,
                                   const std::optional<std::string>& symbol,
                                   const std::optional<std::string>& parent);

// The windows of a whole file's text as chunks without symbol or parent.
std::vector<Chunk> fixed_windows(std::string_view rel_path, std::string_view language,
                                 std::string_view file_hash, std::string_view source);

}  // namespace dravik::chunker::detail
