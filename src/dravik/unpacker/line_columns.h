// The lines of a source text, for turning an indexer's positions (a line
// and a column in the units the index declares) into byte columns and text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace dravik::unpacker {

// How a document counts the characters of a position within a line.
enum class ColumnUnit { utf8_bytes, utf16_units, utf32_units };

// The lines of a text, for turning an indexer's positions into byte columns.
// Lines end at "\n". Thread-compatible; keeps a view of `text`.
class LineColumns {
 public:
  LineColumns(std::string_view text, ColumnUnit unit);

  // The byte column of `character` units into `line`; nullopt when the line
  // does not exist or is shorter.
  std::optional<std::int32_t> byte_column(std::int32_t line, std::int32_t character) const;
  // The column in units of the byte column `byte_column` of `line`; nullopt
  // when the line does not exist or is shorter.
  std::optional<std::int32_t> unit_column(std::int32_t line, std::int32_t byte_column) const;
  // The text between two positions of one line; nullopt when out of range.
  std::optional<std::string_view> slice(std::int32_t line, std::int32_t start_character,
                                        std::int32_t end_character) const;

 private:
  std::string_view text_;
  ColumnUnit unit_;
  std::vector<std::size_t> line_starts_;

  // The byte offsets of the line's first byte and of its end ("\n" or the
  // text's end); REQUIRES: 0 <= line < the number of lines.
  std::pair<std::size_t, std::size_t> bounds(std::int32_t line) const;
};

}  // namespace dravik::unpacker
