// Models: the stage that turns one pre-tokenised piece into token ids.
//
// Built from the "model" object of tokenizer.json: WordPiece or Unigram.
// Immutable once built; tokenize() is safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dravik/tokenizer/config_json.h"

namespace dravik::tokenizer {

class Model {
 public:
  virtual ~Model() = default;
  // Appends the ids of `piece`. REQUIRES: `piece` is non-empty valid UTF-8.
  virtual void tokenize(std::string_view piece, std::vector<int32_t>& ids) const = 0;
  // The id of the vocabulary entry `token`, if there is one.
  virtual std::optional<int32_t> token_id(std::string_view token) const = 0;
};

// The model `config` describes. Throws ValueError for a malformed or
// unsupported one, naming it.
std::unique_ptr<const Model> make_model(const Json& config);

}  // namespace dravik::tokenizer
