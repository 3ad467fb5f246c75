/*
 * Indexes which rows hold which tokens, then answers how many rows hold a word. add_row splits
 * each row's content into lower-cased runs of token characters, gives each new token the next id,
 * and appends the row to that token's holder list. holding() collects every token that contains
 * the word as a substring and counts the distinct rows across their holder lists. Rows must be
 * added in order, since both the row numbers and the dedupe in add_row rely on it.
 */
#include "dravik/semantic/runtime/word_index.h"

#include <algorithm>

namespace dravik::semantic {
namespace {

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void WordIndex::add_row(std::string_view content) {
  const std::uint32_t row = rows_++;
  std::string token;
  // The loop runs one past the end so that a token ending the content is flushed like any other;
  // at i == content.size() the first branch is skipped.
  for (std::size_t i = 0; i <= content.size(); ++i) {
    if (i < content.size() && is_token_char(content[i])) {
      token += lower(content[i]);
      continue;
    }
    if (token.empty()) continue;
    auto [found, fresh] = ids_.try_emplace(token, static_cast<std::uint32_t>(tokens_.size()));
    if (fresh) {
      tokens_.push_back(token);
      row_ids_.emplace_back();
    }
    std::vector<std::uint32_t>& holders = row_ids_[found->second];
    // Rows arrive in ascending order, so a token repeated in the same row finds that row already
    // at the back; "fd(fd)" adds its row once, which keeps each list ascending and free of
    // duplicates.
    if (holders.empty() || holders.back() != row) holders.push_back(row);
    token.clear();
  }
}

std::size_t WordIndex::holding(std::string_view word) const {
  // A word with any other character can never be inside a token, so it is answered without a scan.
  if (word.empty() || !std::all_of(word.begin(), word.end(), is_token_char)) return 0;
  std::vector<std::uint32_t> matching;
  for (std::uint32_t id = 0; id < tokens_.size(); ++id) {
    if (tokens_[id].find(word) != std::string::npos) matching.push_back(id);
  }
  // With one matching token its list already counts each row once, so the dedupe pass below is
  // skipped.
  if (matching.size() == 1) return row_ids_[matching.front()].size();
  // Rows holding several tokens that contain the word count once.
  std::vector<bool> held(rows_, false);
  std::size_t count = 0;
  for (std::uint32_t id : matching) {
    for (std::uint32_t row : row_ids_[id]) {
      if (!held[row]) {
        held[row] = true;
        ++count;
      }
    }
  }
  return count;
}

}  // namespace dravik::semantic
