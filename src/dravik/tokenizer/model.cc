/*
 * Picks the model class from the "type" field of the model object, WordPiece or Unigram, and hands
 * it the whole object; any other type fails as unsupported.
 */
#include "dravik/tokenizer/model.h"

#include "dravik/tokenizer/unigram.h"
#include "dravik/tokenizer/wordpiece.h"

namespace dravik::tokenizer {

std::unique_ptr<const Model> make_model(const Json& config) {
  const std::string type = component_type(config, "model");
  if (type == "WordPiece") return std::make_unique<WordPiece>(config);
  if (type == "Unigram") return std::make_unique<Unigram>(config);
  fail("model " + type, "not supported");
}

}  // namespace dravik::tokenizer
