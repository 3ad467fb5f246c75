#include "dravik/tokenizer/wordpiece.h"

#include "dravik/base/text.h"
#include "dravik/tokenizer/utf8_walk.h"

namespace dravik::tokenizer {
namespace {

constexpr std::string_view kName = "model WordPiece";

template <class Map>
std::optional<int32_t> find(const Map& map, std::string_view key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// Start of the code point that ends just before `end`.
size_t previous_boundary(std::string_view text, size_t end) {
  do --end;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
  return end;
}

}  // namespace

WordPiece::WordPiece(const Json& config) {
  const std::string prefix = string_field(config, "continuing_subword_prefix", kName);
  const int64_t max_chars = int_field(config, "max_input_chars_per_word", kName);
  if (max_chars < 0) fail(kName, "\"max_input_chars_per_word\" is negative");
  max_chars_per_word_ = static_cast<size_t>(max_chars);
  const Json& vocab = field(config, "vocab", kName);
  if (!vocab.is_object()) fail(kName, "\"vocab\" is not an object");
  vocab_.reserve(vocab.size());
  for (const auto& [token, id] : vocab.items()) {
    if (!id.is_number_integer() || id.get<int64_t>() < 0 || id.get<int64_t>() > INT32_MAX) {
      fail(kName, "the id of " + text::quoted(token) + " is not a token id");
    }
    vocab_[token] = id.get<int32_t>();
    if (token.starts_with(prefix)) continuations_[token.substr(prefix.size())] = id.get<int32_t>();
  }
  const std::string unk = string_field(config, "unk_token", kName);
  const auto unk_id = find(vocab_, unk);
  if (!unk_id) fail(kName, "the unknown token " + text::quoted(unk) + " is not in the vocabulary");
  unk_id_ = *unk_id;
}

std::optional<int32_t> WordPiece::token_id(std::string_view token) const { return find(vocab_, token); }

void WordPiece::tokenize(std::string_view piece, std::vector<int32_t>& ids) const {
  if (text::length(piece) > max_chars_per_word_) {
    ids.push_back(unk_id_);
    return;
  }
  const size_t first_new = ids.size();
  for (size_t start = 0; start < piece.size();) {
    const Vocabulary& entries = start == 0 ? vocab_ : continuations_;
    std::optional<int32_t> id;
    size_t end = piece.size();
    for (; end > start; end = previous_boundary(piece, end)) {
      if ((id = find(entries, piece.substr(start, end - start)))) break;
    }
    if (!id) {
      ids.resize(first_new);
      ids.push_back(unk_id_);
      return;
    }
    ids.push_back(*id);
    start = end;
  }
}

}  // namespace dravik::tokenizer
