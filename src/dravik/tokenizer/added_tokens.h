// Added tokens: entries such as "[CLS]" or "<mask>" that are cut out of the
// text before normalisation and pre-tokenisation and become their ids whole.
//
// Tokens marked "normalized" are looked for in the normalised text (their own
// text normalised the same way); the others in the raw text. Matching is
// leftmost-longest; "lstrip"/"rstrip" take the white space before/after a match
// into it, and a "single_word" token only matches between word boundaries.
// Immutable once built; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/tokenizer/config_json.h"
#include "dravik/tokenizer/model.h"
#include "dravik/tokenizer/normalizer.h"

namespace dravik::tokenizer {

// A stretch of text: either an added token's id, or text still to tokenise.
struct Segment {
  std::string_view text;         // a view into the text that was split
  std::optional<int32_t> token;  // set for an added token
};

class AddedTokens {
 public:
  struct Token {
    std::string content;
    int32_t id;
    bool single_word, lstrip, rstrip;
  };

  // From the "added_tokens" list of tokenizer.json. An added token the model
  // knows takes the model's id. `normalizer` may be null. Throws ValueError.
  AddedTokens(const Json& config, const Model& model, const Normalizer* normalizer);

  // Cuts the raw tokens / the normalised tokens out of `text`.
  std::vector<Segment> split_raw(std::string_view text) const { return split(raw_, text); }
  std::vector<Segment> split_normalized(std::string_view text) const {
    return split(normalized_, text);
  }

 private:
  // Tokens to look for, and the bytes they can start with.
  struct Set {
    std::vector<Token> tokens;
    std::array<bool, 256> first_bytes{};
    void add(Token token);
  };
  static std::vector<Segment> split(const Set& set, std::string_view text);

  Set raw_;
  Set normalized_;
};

}  // namespace dravik::tokenizer
