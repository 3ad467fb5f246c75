// Measures the embedding runtime on real code chunks.
//
//   embed_bench [--repo DIR] [--texts N] [--dump FILE]
//
// Chunks the repository's source files (default: the current directory) as
// the semantic stage does, takes the first N chunks (default 2000) in walk
// order and embeds them through the model handle with the test model
// (all-MiniLM-L6-v2 from $DRAVIK_DEPS_DIR/test-models) at batch sizes 8 and
// 32, in input order, as the semantic stage calls it. Reports the model load
// time, texts per second, peak memory, and the rate of the tiny XLM-R test
// model. --dump writes the texts as JSON lines for
// tools/reference/embed_bench.py, which times the reference stack on the
// same texts. The runtime uses every CPU the process may run on; restrict it
// with taskset to compare thread counts.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chunk_corpus.h"
#include "dravik/base/json.h"
#include "dravik/base/text.h"
#include "dravik/embeddings/embedding_model.h"

namespace {

namespace fs = std::filesystem;
namespace embeddings = dravik::embeddings;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_memory_mb() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double texts_per_second(embeddings::EmbeddingModel& model, const std::vector<std::string>& texts) {
  auto start = Clock::now();
  auto vectors = model.embed_texts(texts);
  return static_cast<double>(vectors.size()) / seconds_since(start);
}

// The tiny XLM-R test model arranged as a cache of its own.
fs::path tiny_xlmr_cache() {
  fs::path cache = fs::temp_directory_path() / "dravik-embed-bench-hub";
  fs::path snapshot = cache / "models--test--tiny-xlmr/snapshots/fixture";
  fs::remove_all(cache);
  fs::create_directories(snapshot);
  fs::copy(fs::path(DRAVIK_SOURCE_DIR) / "tests/fixtures/tiny-xlmr", snapshot,
           fs::copy_options::recursive);
  fs::create_directories(cache / "models--test--tiny-xlmr/refs");
  std::ofstream(cache / "models--test--tiny-xlmr/refs/main") << "fixture";
  return cache;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path repo = ".";
  size_t limit = 2000;
  std::string dump;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--repo")
      repo = argv[i + 1];
    else if (flag == "--texts")
      limit = std::stoul(argv[i + 1]);
    else if (flag == "--dump")
      dump = argv[i + 1];
  }
  const char* deps = std::getenv("DRAVIK_DEPS_DIR");
  fs::path hub = fs::path(deps ? deps : std::string(std::getenv("HOME")) + "/.cache/dravik-deps") /
                 "test-models/hub";
  ::setenv("HF_HUB_CACHE", hub.c_str(), 1);
  ::setenv("HF_HUB_OFFLINE", "1", 1);

  auto texts = chunk_texts(repo, limit);
  size_t chars = 0;
  for (const auto& text : texts) chars += text.size();
  std::printf("texts: %zu chunks of %s (%.0f characters on average)\n", texts.size(), repo.c_str(),
              texts.empty() ? 0.0 : static_cast<double>(chars) / texts.size());
  if (!dump.empty()) {
    std::ofstream out(dump);
    for (const auto& text : texts) out << dravik::json::dump(text) << "\n";
  }

  const std::string minilm = "sentence-transformers/all-MiniLM-L6-v2";
  embeddings::EmbeddingModel model8({.model_name = minilm, .batch_size = 8});
  auto start = Clock::now();
  model8.embed_texts({});
  std::printf("model load: %.3f s\n", seconds_since(start));
  std::printf("over the sequence cap: %lld texts\n", model8.count_oversized(texts));
  model8.embed_texts(
      std::vector<std::string>(texts.begin(), texts.begin() + std::min<size_t>(16, texts.size())));
  std::printf("batch 8:  %.1f texts/s\n", texts_per_second(model8, texts));
  embeddings::EmbeddingModel model32({.model_name = minilm, .batch_size = 32});
  std::printf("batch 32: %.1f texts/s\n", texts_per_second(model32, texts));
  std::printf("peak memory: %.0f MB\n", peak_memory_mb());

  fs::path tiny = tiny_xlmr_cache();
  ::setenv("HF_HUB_CACHE", tiny.c_str(), 1);
  embeddings::EmbeddingModel xlmr({.model_name = "test/tiny-xlmr", .batch_size = 32});
  std::printf("tiny XLM-R, batch 32: %.1f texts/s\n", texts_per_second(xlmr, texts));
  fs::remove_all(tiny);
  return 0;
}
