/*
 * Splits the text into line views at each "\n", dropping a "\r" only when it sits just before a
 * "\n", and answers number-to-offset questions by pointer arithmetic against the original text.
 * line_of binary-searches the line starts, while start_of, join and slice index the stored views.
 */
#include "dravik/chunker/source_lines.h"

#include <algorithm>

namespace dravik::chunker::detail {

SourceLines::SourceLines(std::string_view text) : text_(text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(start, end - start);
    // A "\r" with no "\n" after it stays in the line: "a\r\nb\r" gives "a" and "b\r".
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines_.push_back(line);
    // Without a feed, end equals the size, so start passes it and the loop ends; a final "\n"
    // leaves start equal to the size, which starts no empty line.
    start = end + 1;
  }
}

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\f\v\r") == std::string_view::npos;
}

int SourceLines::line_of(std::size_t offset) const {
  // The last line whose start lies at or before the offset.
  const auto after = std::upper_bound(
      lines_.begin(), lines_.end(), offset,
      [this](std::size_t at, std::string_view line) { return at < start_of_view(line); });
  // upper_bound yields the first line starting after the offset, whose 0-based index is the wanted
  // 1-based number: in "ab\ncd" the starts are 0 and 3, so offset 2 gives 1 and offset 3 gives 2.
  return static_cast<int>(after - lines_.begin());
}

std::size_t SourceLines::start_of(int number) const { return start_of_view(line(number)); }

std::string SourceLines::join(int first, int last) const {
  std::string joined(line(first));
  for (int n = first + 1; n <= last; ++n) {
    joined += '\n';
    joined += line(n);
  }
  return joined;
}

std::vector<std::string_view> SourceLines::slice(int first, int last) const {
  // Both ends are inclusive and 1-based, so the range runs from index first-1 to index last.
  return {lines_.begin() + (first - 1), lines_.begin() + last};
}

}  // namespace dravik::chunker::detail
