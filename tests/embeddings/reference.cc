/*
 * Loads the JSON embedding fixtures into Reference values and measures cosine similarity between
 * vectors for the embedding tests.
 */
#include "reference.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace dravik::embeddings::testing {
namespace fs = std::filesystem;
namespace {

Reference read_reference(const fs::path& path) {
  std::ifstream in(path);
  // A missing fixture fails with its path; malformed JSON or a missing key makes nlohmann throw
  // instead.
  if (!in) throw std::runtime_error("missing fixture " + path.string());
  nlohmann::json json = nlohmann::json::parse(in);
  Reference reference;
  reference.max_seq_length = json["max_seq_length"].get<size_t>();
  for (const auto& entry : json["texts"]) {
    reference.texts.push_back(
        {entry["text"].get<std::string>(), entry["input_ids"].get<std::vector<int32_t>>(),
         entry["token_count"].get<size_t>(), entry["vector"].get<std::vector<float>>()});
  }
  return reference;
}

}  // namespace

Reference minilm_reference() {
  return read_reference(fs::path(DRAVIK_SOURCE_DIR) /
                        "tests/embeddings/fixtures/minilm-reference.json");
}

// Fixture paths hang off the DRAVIK_SOURCE_DIR macro, so tests find them whatever their working
// folder.
fs::path tiny_xlmr_dir() { return fs::path(DRAVIK_SOURCE_DIR) / "tests/fixtures/tiny-xlmr"; }

Reference tiny_xlmr_reference() { return read_reference(tiny_xlmr_dir() / "reference.json"); }

double cosine(const std::vector<float>& a, const std::vector<float>& b) {
  // -2 lies outside the cosine range, so vectors of different lengths fail any similarity
  // threshold; sums are kept in double, and two zero vectors give 0/0, which is NaN.
  if (a.size() != b.size()) return -2;
  double dot = 0, na = 0, nb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    dot += static_cast<double>(a[i]) * b[i];
    na += static_cast<double>(a[i]) * a[i];
    nb += static_cast<double>(b[i]) * b[i];
  }
  return dot / std::sqrt(na * nb);
}

}  // namespace dravik::embeddings::testing
