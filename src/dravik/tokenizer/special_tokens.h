// The special tokens a post-processor puts around a single text's ids.
//
// Read from the "post_processor" object of tokenizer.json: TemplateProcessing
// (its "single" template), BertProcessing and RobertaProcessing, or null for
// none. Only the ids matter for one text; type ids and offsets are not kept.
#pragma once

#include <cstdint>
#include <vector>

#include "dravik/tokenizer/config_json.h"

namespace dravik::tokenizer {

struct SpecialTokens {
  std::vector<int32_t> before;  // ids in front of the text's ids
  std::vector<int32_t> after;   // ids behind them

  size_t size() const { return before.size() + after.size(); }
};

// Throws ValueError for a malformed or unsupported post-processor, naming it.
SpecialTokens read_special_tokens(const Json& post_processor);

}  // namespace dravik::tokenizer
