/*
 * Cuts lines into windows bounded by a character budget. make_pieces turns each line into a piece,
 * slicing over-long lines by code point. window_lines greedily packs consecutive pieces, counting
 * one feed per piece, then trims blank pieces off both ends. windowed_chunks wraps each window
 * into a chunk.
 */
#include "dravik/chunker/windows.h"

#include <cstddef>

#include "dravik/base/text.h"
#include "dravik/chunker/limits.h"

namespace dravik::chunker::detail {
namespace {

// chars is the length text::length reports; line is the source line number, shared by every slice
// of one long line.
struct Piece {
  std::string text;
  std::size_t chars = 0;
  int line = 0;
  bool blank = false;
};

// Lines become pieces; a line that cannot fit a window with its line feed is
// cut into slices of `window_chars` characters.
std::vector<Piece> make_pieces(const std::vector<std::string_view>& lines, int base_line,
                               std::size_t window_chars) {
  std::vector<Piece> pieces;
  pieces.reserve(lines.size());
  for (std::size_t idx = 0; idx < lines.size(); ++idx) {
    const int line_number = base_line + static_cast<int>(idx);
    const std::string_view line = lines[idx];
    const std::size_t chars = text::length(line);
    // The +1 is the line's feed; a line of window_chars characters is therefore sliced, yielding a
    // single slice of exactly window_chars.
    if (chars + 1 <= window_chars) {
      pieces.push_back({std::string(line), chars, line_number, is_blank_line(line)});
      continue;
    }
    const std::u32string cps = text::code_points(line);
    // Slicing code points rather than bytes keeps each UTF-8 sequence whole; the last slice may be
    // shorter.
    for (std::size_t offset = 0; offset < cps.size(); offset += window_chars) {
      const std::u32string_view slice = std::u32string_view(cps).substr(offset, window_chars);
      std::string piece = text::to_utf8(slice);
      const bool blank = is_blank_line(piece);
      pieces.push_back({std::move(piece), slice.size(), line_number, blank});
    }
  }
  return pieces;
}

}  // namespace

std::vector<Window> window_lines(const std::vector<std::string_view>& lines, int base_line) {
  const std::size_t window_chars = static_cast<std::size_t>(EFFECTIVE_MAX_TOKENS) * 4;
  const std::vector<Piece> pieces = make_pieces(lines, base_line, window_chars);
  const std::size_t n = pieces.size();

  std::vector<Window> windows;
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    std::size_t size = 0;
    while (j < n) {
      const std::size_t piece_len = pieces[j].chars + 1;
      // The first piece is always taken even when its length plus feed exceeds the budget, so
      // every window advances by at least one piece.
      if (size > 0 && size + piece_len > window_chars) break;
      size += piece_len;
      ++j;
      // A window that has reached the budget exactly takes no further piece.
      if (size >= window_chars) break;
    }
    std::size_t first = i;
    std::size_t last = j;  // one past
    // i moves past the whole packed span before trimming, so trimmed blank pieces are dropped
    // rather than carried into the next window.
    i = j;
    while (first < last && pieces[first].blank) ++first;
    while (last > first && pieces[last - 1].blank) --last;
    // A span of blank pieces only makes no window.
    if (first == last) continue;

    // Start and end lines come from the first and last kept pieces, so a window made only of
    // slices of one line starts and ends on that line.
    Window window{pieces[first].text, pieces[first].line, pieces[last - 1].line};
    for (std::size_t k = first + 1; k < last; ++k) {
      window.text += '\n';
      window.text += pieces[k].text;
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

std::vector<Chunk> windowed_chunks(const SourceLines& lines, int first, int last,
                                   std::string_view rel_path, std::string_view language,
                                   std::string_view file_hash,
                                   const std::optional<std::string>& symbol,
                                   const std::optional<std::string>& parent) {
  std::vector<Chunk> chunks;
  // The slice's first view is line `first`, hence that base number.
  for (Window& window : window_lines(lines.slice(first, last), first)) {
    chunks.push_back(make_chunk(rel_path, language, file_hash, std::move(window.text),
                                window.start_line, window.end_line, symbol, parent));
  }
  return chunks;
}

}  // namespace dravik::chunker::detail
