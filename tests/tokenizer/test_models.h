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

namespace dravik::tokenizer::testing {

inline std::filesystem::path minilm_tokenizer_json() {
  const char* deps = std::getenv("DRAVIK_DEPS_DIR");
  if (deps == nullptr)
    throw std::runtime_error("DRAVIK_DEPS_DIR is not set (run the tests with ctest)");
  const std::filesystem::path repo = std::filesystem::path(deps) / "test-models" / "hub" /
                                     "models--sentence-transformers--all-MiniLM-L6-v2";
  std::string snapshot;
  std::ifstream(repo / "refs" / "main") >> snapshot;
  if (snapshot.empty()) throw std::runtime_error("the test model is missing: run ./setup.sh");
  return repo / "snapshots" / snapshot / "tokenizer.json";
}

inline std::filesystem::path tiny_xlmr_tokenizer_json() {
  return std::filesystem::path(DRAVIK_SOURCE_DIR) / "tests" / "fixtures" / "tiny-xlmr" /
         "tokenizer.json";
}

inline std::vector<Tokenizer> both_tokenizers() {
  return {Tokenizer::load(minilm_tokenizer_json()), Tokenizer::load(tiny_xlmr_tokenizer_json())};
}

}  // namespace dravik::tokenizer::testing
