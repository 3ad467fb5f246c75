/*
 * Locates the test embedding model inside the cache that setup.sh fills. It throws with a hint
 * when the environment variable or the model is absent.
 */
#include "test_model.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace dravik::testkit {

std::filesystem::path test_model_hub() {
  const char* deps = std::getenv("DRAVIK_DEPS_DIR");
  if (deps == nullptr) throw std::runtime_error("DRAVIK_DEPS_DIR is not set (run through ctest)");
  return std::filesystem::path(deps) / "test-models" / "hub";
}

std::filesystem::path test_model_snapshot() {
  const std::filesystem::path repo =
      test_model_hub() / "models--sentence-transformers--all-MiniLM-L6-v2";
  std::string name;
  // refs/main names the snapshot folder, and >> takes its first word, so a missing or empty file
  // throws.
  if (!(std::ifstream(repo / "refs" / "main") >> name)) {
    throw std::runtime_error("the test model is missing: run ./setup.sh");
  }
  return repo / "snapshots" / name;
}

}  // namespace dravik::testkit
