// Fixed windows over lines of text, for text that is no definition and for
// definitions too long for one chunk.
//
// A window holds consecutive pieces (lines, or slices of lines too long for
// one window) joined by "\n", at most 1920 characters counting one line feed
// per piece. Windows do not overlap: each piece lies in exactly one window
// (a line longer than a window is cut across consecutive ones). Blank lines
// at either end of a window are left out of it, and a window of blank lines
// only is dropped. Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/chunker/chunk.h"
#include "dravik/chunker/source_lines.h"

namespace dravik::chunker::detail {

struct Window {
  std::string text;
  int start_line = 0;
  int end_line = 0;  // inclusive

  bool operator==(const Window&) const = default;
};

// Windows over `lines` (texts without line breaks), the first numbered
// `base_line`. No lines, no windows.
std::vector<Window> window_lines(const std::vector<std::string_view>& lines, int base_line);

// One chunk per window of lines `first` to `last` of `lines`, each with
// `symbol` and `parent` (no header yet).
std::vector<Chunk> windowed_chunks(const SourceLines& lines, int first, int last,
                                   std::string_view rel_path, std::string_view language,
                                   std::string_view file_hash,
                                   const std::optional<std::string>& symbol,
                                   const std::optional<std::string>& parent);

}  // namespace dravik::chunker::detail
