// The tokenizers the tests use: the test model's, from the Hugging Face cache
// that setup.sh arranges under $DRAVIK_DEPS_DIR, and the tiny XLM-R fixture in
// the source tree.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dravik/tokenizer/tokenizer.h"
#include "test_model.h"

namespace dravik::tokenizer::testing {

inline std::filesystem::path minilm_tokenizer_json() {
  return testkit::test_model_snapshot() / "tokenizer.json";
}

inline std::filesystem::path tiny_xlmr_tokenizer_json() {
  return std::filesystem::path(DRAVIK_SOURCE_DIR) / "tests" / "fixtures" / "tiny-xlmr" /
         "tokenizer.json";
}

inline std::vector<Tokenizer> both_tokenizers() {
  return {Tokenizer::load(minilm_tokenizer_json()), Tokenizer::load(tiny_xlmr_tokenizer_json())};
}

}  // namespace dravik::tokenizer::testing
