// The small embedding model the tests use: setup.sh arranges it as a Hugging
// Face cache under $DRAVIK_DEPS_DIR/test-models/hub (ctest sets the variable).
#pragma once

#include <filesystem>

namespace dravik::testkit {

inline constexpr const char* TEST_MODEL = "sentence-transformers/all-MiniLM-L6-v2";

// The cache folder; throws std::runtime_error when DRAVIK_DEPS_DIR is unset.
std::filesystem::path test_model_hub();
// The model's snapshot folder in that cache; throws when the model is missing.
std::filesystem::path test_model_snapshot();

}  // namespace dravik::testkit
