// Unigram: the segmentation of a piece into vocabulary entries whose scores
// (log probabilities) add up highest, found by Viterbi over byte positions.
//
// The search follows the reference fast tokenizer exactly, including its ties:
// end positions are reached from start positions in increasing order and a
// later path replaces the best one only when its score is strictly higher, so
// "111" with entries "1" and "11" becomes "1" "11". A character without an
// entry of its own is the unknown token at the lowest score minus 10; runs of
// unknown characters fuse into one token (or into byte tokens "<0xNN>" with
// byte fallback). Scores are used bit for bit as the reference reads them
// (config_json.h). Immutable; thread-safe.
#pragma once

#include <string>
#include <unordered_map>

#include "dravik/tokenizer/byte_trie.h"
#include "dravik/tokenizer/model.h"

namespace dravik::tokenizer {

class Unigram : public Model {
 public:
  // From the "model" object of tokenizer.json; throws ValueError.
  explicit Unigram(const Json& config);

  void tokenize(std::string_view piece, std::vector<int32_t>& ids) const override;
  std::optional<int32_t> token_id(std::string_view token) const override;

 private:
  struct Vocabulary;
  Unigram(const Json& config, Vocabulary vocab);
  // Appends the ids of a run of unknown characters.
  void append_unknown(std::string_view run, std::vector<int32_t>& ids) const;

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int32_t, Hash, std::equal_to<>> ids_;  // last id of an entry
  std::vector<double> scores_;                                           // by id
  ByteTrie trie_;
  int32_t unk_id_;
  double unk_score_;
  bool byte_fallback_;
};

}  // namespace dravik::tokenizer
