/*
 * Records the starting byte of each line once, at construction, and then answers each query by
 * walking a single line from its start. The walk measures each UTF-8 sequence by its lead byte.
 * byte_column turns a count of units into bytes, unit_column goes the other way, and slice calls
 * byte_column twice. In UTF-16 a four-byte sequence counts as two units, and every other sequence
 * counts as one.
 */
#include "dravik/unpacker/line_columns.h"

namespace dravik::unpacker {
namespace {

// The length in bytes of the UTF-8 sequence that `lead` starts; a byte that
// starts none counts alone.
std::size_t sequence_length(unsigned char lead) {
  // Lead bytes 0xF0 to 0xF7 start four-byte sequences. Bytes 0xF8 to 0xFF count as a single byte,
  // and so do the continuation bytes 0x80 to 0xBF that fall through to the last return.
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

LineColumns::LineColumns(std::string_view text, ColumnUnit unit) : text_(text), unit_(unit) {
  line_starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The next line starts just past the newline, so a text that ends in "\n" gets a final empty
    // line.
    if (text[i] == '\n') line_starts_.push_back(i + 1);
  }
}

std::pair<std::size_t, std::size_t> LineColumns::bounds(std::int32_t line) const {
  const auto at = static_cast<std::size_t>(line);
  // A line ends at its own newline, one byte before the next line's start, so the newline never
  // counts as part of the line. Only the last line ends at the text's end.
  return {line_starts_[at], at + 1 < line_starts_.size() ? line_starts_[at + 1] - 1 : text_.size()};
}

std::optional<std::int32_t> LineColumns::byte_column(std::int32_t line,
                                                     std::int32_t character) const {
  if (line < 0 || character < 0 || static_cast<std::size_t>(line) >= line_starts_.size()) {
    return std::nullopt;
  }
  const auto [start, end] = bounds(line);
  std::size_t at = start;
  for (std::int32_t counted = 0; counted < character;) {
    if (at >= end) return std::nullopt;
    const std::size_t length = unit_ == ColumnUnit::utf8_bytes
                                   ? 1
                                   : sequence_length(static_cast<unsigned char>(text_[at]));
    at += length;
    // In UTF-16, a four-byte emoji at the start of a line moves `at` by 4 and `counted` by 2, so
    // character 2 maps to byte column 4.
    counted += (unit_ == ColumnUnit::utf16_units && length == 4) ? 2 : 1;
    // In the emoji example, character 1 would bring counted to 2 and return nullopt. A sequence
    // cut off by the end of the line also returns nullopt.
    if (counted > character || at > end) return std::nullopt;  // inside a character
  }
  return static_cast<std::int32_t>(at - start);
}

std::optional<std::int32_t> LineColumns::unit_column(std::int32_t line,
                                                     std::int32_t byte_column) const {
  if (line < 0 || byte_column < 0 || static_cast<std::size_t>(line) >= line_starts_.size()) {
    return std::nullopt;
  }
  const auto [start, end] = bounds(line);
  // A byte column equal to the line's length is allowed and gives the unit column just past the
  // last character.
  if (start + static_cast<std::size_t>(byte_column) > end) return std::nullopt;
  std::int32_t counted = 0;
  for (std::size_t at = start; at < start + static_cast<std::size_t>(byte_column);) {
    const std::size_t length = unit_ == ColumnUnit::utf8_bytes
                                   ? 1
                                   : sequence_length(static_cast<unsigned char>(text_[at]));
    at += length;
    counted += (unit_ == ColumnUnit::utf16_units && length == 4) ? 2 : 1;
  }
  return counted;
}

std::optional<std::string_view> LineColumns::slice(std::int32_t line, std::int32_t start_character,
                                                   std::int32_t end_character) const {
  const auto from = byte_column(line, start_character);
  const auto to = byte_column(line, end_character);
  // An end before the start, or either end outside the line, gives nullopt rather than an empty
  // view.
  if (!from || !to || *to < *from) return std::nullopt;
  return text_.substr(bounds(line).first + static_cast<std::size_t>(*from),
                      static_cast<std::size_t>(*to - *from));
}

}  // namespace dravik::unpacker
