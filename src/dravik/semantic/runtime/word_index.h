// WordIndex: which rows of a table hold which words, for telling how rare a
// word is in a repository's text.
//
// A row's tokens are the maximal runs of ASCII letters, digits, "_" and "$"
// in its content, lower-cased ("syscall.Flock(fd)" holds syscall, flock and
// fd). A row holds a word when one of its tokens contains it: a word of
// letters and digits is then held exactly where the row's content holds it,
// ASCII case ignored, as the text leg matches lines.
//
// Built once, then read-only: holding() is safe from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dravik::semantic {

class WordIndex {
 public:
  // Adds the next row, whose text is `content`.
  void add_row(std::string_view content);

  std::size_t rows() const { return rows_; }

  // How many rows hold `word` (lower-case); none hold a word with other
  // characters than a token's, nor the empty word.
  std::size_t holding(std::string_view word) const;

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::string> tokens_;                  // by id
  std::vector<std::vector<std::uint32_t>> row_ids_;  // by token id: the rows holding it, ascending
  std::uint32_t rows_ = 0;
};

}  // namespace dravik::semantic
