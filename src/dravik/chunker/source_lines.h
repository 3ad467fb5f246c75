// The lines of a file's text, numbered as editors, zoekt and the parse
// tree's rows number them: a line ends at each "\n" (a "\r" just before it
// is no part of the line), and a "\n" at the very end starts no empty line.
//
// A SourceLines holds views into the text it was made from, which must
// outlive it. Immutable after construction; safe to read from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::chunker::detail {

// Whether `line` holds nothing but blanks (space, tab, form feed, vertical
// tab, carriage return).
bool is_blank_line(std::string_view line);

class SourceLines {
 public:
  explicit SourceLines(std::string_view text);

  // The number of lines; 0 for an empty text.
  int count() const { return static_cast<int>(lines_.size()); }

  // Line `number` (1-based) without its line break.
  // REQUIRES: 1 <= number <= count().
  std::string_view line(int number) const { return lines_[number - 1]; }

  // Whether line `number` is blank (is_blank_line).
  bool blank(int number) const { return is_blank_line(line(number)); }

  // The 1-based number of the line that holds byte `offset` of the text (a
  // line break belongs to the line it ends). REQUIRES: offset < text size.
  int line_of(std::size_t offset) const;

  // Byte offset of the first character of line `number` in the text.
  std::size_t start_of(int number) const;

  // Lines `first` to `last`, joined by "\n".
  // REQUIRES: 1 <= first <= last <= count().
  std::string join(int first, int last) const;

  // The lines `first` to `last`, as views.
  std::vector<std::string_view> slice(int first, int last) const;

 private:
  std::size_t start_of_view(std::string_view line) const {
    return static_cast<std::size_t>(line.data() - text_.data());
  }

  std::string_view text_;
  std::vector<std::string_view> lines_;
};

}  // namespace dravik::chunker::detail
