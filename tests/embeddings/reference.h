// The reference fixtures of the embedding tests: the test model in the
// dependency cache, the tiny XLM-R model in tests/fixtures, and the reference
// stack's token ids, token counts and vectors for both
// (tools/reference/make_minilm_reference.py, make_tiny_xlmr_model.py).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dravik::embeddings::testing {

struct ReferenceText {
  std::string text;
  std::vector<int32_t> input_ids;  // as the model consumed them, cut at the cap
  size_t token_count = 0;          // the raw text's untruncated count
  std::vector<float> vector;
};

struct Reference {
  size_t max_seq_length = 0;
  std::vector<ReferenceText> texts;
};

Reference minilm_reference();

// tests/fixtures/tiny-xlmr.
std::filesystem::path tiny_xlmr_dir();
Reference tiny_xlmr_reference();

double cosine(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace dravik::embeddings::testing
