// WordPiece: greedy longest-match-first segmentation of a word into
// vocabulary entries, later parts written with a continuation prefix ("##").
// A word with more characters than the limit, or one that cannot be covered
// entirely, becomes the single unknown token. Immutable; thread-safe.
#pragma once

#include <string>
#include <unordered_map>

#include "dravik/tokenizer/byte_trie.h"
#include "dravik/tokenizer/model.h"

namespace dravik::tokenizer {

class WordPiece : public Model {
 public:
  // From the "model" object of tokenizer.json; throws ValueError.
  explicit WordPiece(const Json& config);

  void tokenize(std::string_view piece, std::vector<int32_t>& ids) const override;
  std::optional<int32_t> token_id(std::string_view token) const override;

 private:
  struct Tries;
  WordPiece(const Json& config, Tries tries);

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Vocabulary = std::unordered_map<std::string, int32_t, Hash, std::equal_to<>>;

  Vocabulary vocab_;
  // Greedy longest match is a walk down a trie: of all entries, for a word's
  // start, and of the entries that start with the continuation prefix, keyed
  // without it, for the parts after.
  ByteTrie words_;
  ByteTrie continuations_;
  int32_t unk_id_;
  size_t max_chars_per_word_;
};

}  // namespace dravik::tokenizer
