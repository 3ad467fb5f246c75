// Measures tokenizer throughput on real code chunks, for the test model's
// WordPiece tokenizer and the tiny XLM-R Unigram tokenizer.
//
//   tokenizer_bench [repo]   (default: the current directory)
//
// Chunks the repository's selected source files as the semantic index does,
// then reports per tokenizer: load time, and texts, tokens and bytes per
// second for encode() at the 1024-token cap and for count(), on one thread
// and on every core.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chunk_corpus.h"
#include "dravik/tokenizer/tokenizer.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using dravik::tokenizer::Tokenizer;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

fs::path minilm_tokenizer_json() {
  const fs::path repo =
      fs::path(DRAVIK_DEPS_DIR) / "test-models/hub/models--sentence-transformers--all-MiniLM-L6-v2";
  std::string snapshot;
  std::ifstream(repo / "refs/main") >> snapshot;
  return repo / "snapshots" / snapshot / "tokenizer.json";
}

// Runs `work(i)` for every text index on `threads` threads; returns seconds.
template <class Work>
double run(size_t count, unsigned threads, Work work) {
  std::atomic<size_t> next{0};
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
    });
  }
  for (std::thread& thread : pool) thread.join();
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string repo = argc > 1 ? argv[1] : ".";
  const std::vector<std::string> texts = chunk_texts(repo);
  size_t bytes = 0;
  for (const std::string& text : texts) bytes += text.size();
  std::printf("chunks: %zu (%.1f MB, %.0f bytes on average)\n", texts.size(), bytes / 1e6,
              texts.empty() ? 0.0 : double(bytes) / texts.size());
  if (texts.empty()) return 1;

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::pair<const char*, fs::path> tokenizers[] = {
      {"MiniLM (WordPiece)", minilm_tokenizer_json()},
      {"tiny XLM-R (Unigram)",
       fs::path(DRAVIK_SOURCE_DIR) / "tests/fixtures/tiny-xlmr/tokenizer.json"},
  };
  for (const auto& [name, path] : tokenizers) {
    auto start = Clock::now();
    const Tokenizer tokenizer = Tokenizer::load(path);
    std::printf("\n%s: loaded in %.1f ms\n", name, seconds_since(start) * 1000);

    std::vector<size_t> counts(texts.size());
    const double count_seconds =
        run(texts.size(), 1, [&](size_t i) { counts[i] = tokenizer.count(texts[i]); });
    size_t tokens = 0, over_cap = 0;
    for (const size_t n : counts) {
      tokens += n;
      over_cap += n > 1024;
    }
    std::printf("  tokens: %zu (%.0f per chunk, %zu chunks over 1024)\n", tokens,
                double(tokens) / texts.size(), over_cap);
    std::printf("  count, 1 thread:  %8.0f texts/s  %5.1f MB/s  %5.2f M tokens/s\n",
                texts.size() / count_seconds, bytes / count_seconds / 1e6,
                tokens / count_seconds / 1e6);
    for (const unsigned threads : {1u, cores}) {
      std::atomic<size_t> sink{0};
      const double seconds = run(texts.size(), threads, [&](size_t i) {
        sink += tokenizer.encode(texts[i], 1024).size();
      });
      std::printf("  encode, %u thread%s %7.0f texts/s  %5.1f MB/s  %5.2f M tokens/s\n", threads,
                  threads == 1 ? ":" : "s:", texts.size() / seconds, bytes / seconds / 1e6,
                  sink.load() / seconds / 1e6);
    }
  }
  return 0;
}
