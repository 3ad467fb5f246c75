// Pre-tokenisers: the stage that cuts normalised text into the pieces the
// model tokenises one by one.
//
// Built from the "pre_tokenizer" object of tokenizer.json: BertPreTokenizer,
// Metaspace, WhitespaceSplit and Sequence of these. Immutable once built;
// pre_tokenize() is safe to call from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dravik/tokenizer/config_json.h"

namespace dravik::tokenizer {

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  // Replaces `pieces` (valid UTF-8, none empty) by their parts, in order;
  // empty parts are dropped.
  virtual void pre_tokenize(std::vector<std::string>& pieces) const = 0;
};

// The pre-tokeniser `config` describes. Throws ValueError for a malformed or
// unsupported one, naming it.
std::unique_ptr<const PreTokenizer> make_pre_tokenizer(const Json& config);

}  // namespace dravik::tokenizer
