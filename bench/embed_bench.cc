// Measures the embedding runtime on real code chunks, in fp32 and in int8.
//
//   embed_bench [--repo DIR] [--texts N] [--large-texts N] [--dump FILE]
//               [--precision fp32|int8]
//
// Chunks the repository's source files (default: the current directory) as
// the semantic stage does and takes the first N chunks (default 2000) in walk
// order. Then, with the same texts and the same threads for each precision
// (int8 only where the processor multiplies int8 natively):
//  1. The test model (all-MiniLM-L6-v2 from $DRAVIK_DEPS_DIR/test-models)
//     through the model handle at batch sizes 8 (the default) and 32, in
//     input order, as the semantic stage calls it: model load time, texts per
//     second and CPU seconds, and the int8/fp32 speed ratio. Beside each
//     rate at batch 8: the floor of the matrix products alone (on OpenBLAS in
//     fp32, on oneDNN in int8; the same shapes, precisions, threads, batches
//     and blocks of rows, without anything else the encoder does; attention's
//     products in bfloat16 where the int8 encoder runs them on the matrix
//     tiles), and the CPU time per chunk in units of a fixed single-threaded
//     matrix product timed in the same run, which compares runs under
//     different machine loads.
//  2. The quality gate of int8 against fp32 on that model: the cosine of each
//     chunk's int8 vector to its fp32 vector, and of each question of
//     bench/semantic_quality_questions*.tsv embedded as a query (lowest,
//     mean, and how many fall below 0.99).
//  3. An encoder of the default model's shape (XLM-RoBERTa large: 24 layers,
//     1024 wide, 4096 inner, 16 heads) with random weights, on the first
//     --large-texts chunks (default 100) cut by the test model's tokenizer at
//     the handle's cap of 1024 tokens: texts and tokens per second, CPU
//     seconds and the speed ratio. Its weights mean nothing: the cosines of
//     its int8 vectors to its fp32 ones show the arithmetic at that size, not
//     the quality of a trained model.
//     Its floor is printed beside it as for the test model.
//  4. The rate of the tiny XLM-R test model.
// --precision runs only that precision at batch 8, without floors, quality
// gate or tiny model: the encoder alone and its CPU per chunk, for profiling
// it under `perf record` and for repeated runs.
// --dump writes the texts as JSON lines for tools/reference/embed_bench.py,
// which times the reference stack on the same texts. The runtime uses every
// CPU the process may run on; restrict it with taskset to compare thread
// counts. DRAVIK_EMBEDDING_PRECISION is ignored: both precisions are named.
#include <omp.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <oneapi/dnnl/dnnl.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chunk_corpus.h"
#include "dravik/base/json.h"
#include "dravik/base/text.h"
#include "dravik/embeddings/blas.h"
#include "dravik/embeddings/embedding_model.h"
#include "dravik/embeddings/encoder.h"
#include "dravik/embeddings/int8_product.h"
#include "dravik/embeddings/kernels.h"
#include "dravik/embeddings/linear.h"
#include "dravik/embeddings/pooling.h"
#include "dravik/tokenizer/tokenizer.h"

namespace {

namespace fs = std::filesystem;
namespace embeddings = dravik::embeddings;
using embeddings::Precision;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peak_memory_mb() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The wall and CPU seconds of one call.
struct Cost {
  double wall = 0, cpu = 0;
};

Cost measure(const std::function<void()>& work) {
  const double cpu = cpu_seconds();
  const auto start = Clock::now();
  work();
  return {seconds_since(start), cpu_seconds() - cpu};
}

// The model's vectors have unit length: their dot product is the cosine.
double cosine(const std::vector<float>& a, const std::vector<float>& b) {
  return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
}

void report_cosines(const char* what, const std::vector<std::vector<float>>& int8,
                    const std::vector<std::vector<float>>& fp32) {
  double lowest = 1, sum = 0;
  size_t below = 0;
  for (size_t i = 0; i < int8.size(); ++i) {
    const double c = cosine(int8[i], fp32[i]);
    lowest = std::min(lowest, c);
    sum += c;
    below += c < 0.99 ? 1 : 0;
  }
  std::printf("  %-10s %4zu texts: lowest cosine %.5f, mean %.5f, %zu below 0.99\n", what,
              int8.size(), lowest, int8.empty() ? 0.0 : sum / int8.size(), below);
}

// The precisions to run: --precision, or both where int8 is native.
std::optional<Precision> only_precision;

std::vector<Precision> precisions() {
  if (only_precision) return {*only_precision};
  if (embeddings::native_int8()) return {Precision::fp32, Precision::int8};
  return {Precision::fp32};
}

embeddings::ThreadPool& bench_pool() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  static embeddings::ThreadPool pool(std::max(1, CPU_COUNT(&set)));
  return pool;
}

// The CPU seconds of one fixed single-threaded product (512 x 512 x 512,
// fp32), the best of several: the unit of CPU per chunk.
double reference_product_seconds() {
  constexpr int n = 512;
  std::vector<float> a(n * n, 0.5f), b(n * n, 0.25f), c(n * n);
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const Cost cost = measure([&] {
      for (int i = 0; i < 4; ++i) {
        embeddings::blas::sgemm(embeddings::blas::Transpose::no, embeddings::blas::Transpose::yes,
                                n, n, n, 1.0f, a.data(), n, b.data(), n, 0.0f, c.data(), n);
      }
    });
    best = std::min(best, cost.cpu / 4);
  }
  return best;
}

// The matrix shapes of an encoder.
struct Shape {
  size_t hidden, inner, layers, heads;
};

// Attention's two products for one head of a text of n tokens in bfloat16
// (float sums) on oneDNN, as the int8 encoder runs them on the processor's
// matrix tiles: scores = Q K^T and context = P V, every matrix dense as the
// tiles read and write them. One pair of products per text length, made
// before the timing.
class Bf16AttentionProducts {
 public:
  Bf16AttentionProducts(const Shape& shape, const std::vector<size_t>& lengths)
      : d_(shape.hidden / shape.heads) {
    using dnnl::memory;
    const auto dims = [](size_t a, size_t b) {
      return memory::dims{static_cast<memory::dim>(a), static_cast<memory::dim>(b)};
    };
    const auto bf16 = memory::data_type::bf16, f32 = memory::data_type::f32;
    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    for (size_t n : lengths) {
      if (products_.count(n)) continue;
      const auto tag = memory::format_tag::ab;
      const memory::desc q(dims(n, d_), bf16, tag), k(dims(d_, n), bf16, memory::format_tag::ba),
          scores(dims(n, n), f32, tag), weights(dims(n, n), bf16, tag), v(dims(n, d_), bf16, tag),
          context(dims(n, d_), f32, tag);
      dnnl::matmul::primitive_desc first(dnnl::matmul::desc(q, k, scores), attributes, engine_),
          second(dnnl::matmul::desc(weights, v, context), attributes, engine_);
      products_.emplace(n, Pair{.first = dnnl::matmul(first),
                                .second = dnnl::matmul(second),
                                .descs = {q, k, scores, first.scratchpad_desc(), weights, v,
                                          context, second.scratchpad_desc()}});
    }
  }

  // Both products for one head of a text of n tokens, on the calling thread.
  void run(size_t n) const {
    thread_local bool one_thread = (omp_set_num_threads(1), true);
    (void)one_thread;
    thread_local dnnl::stream stream(engine_);
    thread_local std::vector<std::uint16_t> qkv, weights;
    thread_local std::vector<float> scores, context;
    thread_local std::vector<std::uint8_t> scratch;
    const Pair& pair = products_.at(n);
    qkv.resize(3 * n * d_);
    weights.resize(n * n);
    scores.resize(n * n);
    context.resize(n * d_);
    scratch.resize(std::max(pair.descs[3].get_size(), pair.descs[7].get_size()));
    const auto at = [&](size_t i, void* data) {
      return dnnl::memory(pair.descs[i], engine_, data);
    };
    pair.first.execute(stream, {{DNNL_ARG_SRC, at(0, qkv.data())},
                                {DNNL_ARG_WEIGHTS, at(1, qkv.data() + n * d_)},
                                {DNNL_ARG_DST, at(2, scores.data())},
                                {DNNL_ARG_SCRATCHPAD, at(3, scratch.data())}});
    pair.second.execute(stream, {{DNNL_ARG_SRC, at(4, weights.data())},
                                 {DNNL_ARG_WEIGHTS, at(5, qkv.data() + 2 * n * d_)},
                                 {DNNL_ARG_DST, at(6, context.data())},
                                 {DNNL_ARG_SCRATCHPAD, at(7, scratch.data())}});
    stream.wait();
  }

 private:
  struct Pair {
    dnnl::matmul first, second;
    // The memories of the first product (queries, keys, scores, scratch),
    // then of the second (weights, values, context, scratch).
    std::vector<dnnl::memory::desc> descs;
  };
  // One engine for every instance: a thread's stream outlives an instance.
  static inline const dnnl::engine engine_{dnnl::engine::kind::cpu, 0};
  size_t d_;
  std::map<size_t, Pair> products_;
};

// The wall seconds of the matrix products alone of an encoder of `shape` on
// texts of `lengths` tokens in batches of `batch`, on the bench's pool: the
// linear layers in `precision` (int8: oneDNN on blocks of quantized rows)
// and attention's two products per text and head: in bfloat16 on oneDNN
// where the int8 encoder runs them on the matrix tiles, else in fp32. One
// layer's weights serve every layer, so the floor is if anything low.
double product_floor_seconds(const Shape& shape, const std::vector<size_t>& lengths, size_t batch,
                             Precision precision) {
  embeddings::ThreadPool& pool = bench_pool();
  const size_t h = shape.hidden, d = h / shape.heads;
  const std::pair<size_t, size_t> matrices[] = {
      {3 * h, h}, {h, h}, {shape.inner, h}, {h, shape.inner}};
  std::vector<std::vector<float>> weights;
  std::vector<std::optional<embeddings::Int8Product>> int8(4);
  for (size_t m = 0; m < 4; ++m) {
    weights.emplace_back(matrices[m].first * matrices[m].second, 0.01f);
    if (precision == Precision::int8) {
      int8[m].emplace(weights[m].data(), matrices[m].first, matrices[m].second);
    }
  }
  size_t most = 0;
  for (size_t start = 0; start < lengths.size(); start += batch) {
    size_t rows = 0;
    for (size_t i = start; i < std::min(start + batch, lengths.size()); ++i) rows += lengths[i];
    most = std::max(most, rows);
  }
  const size_t block_rows = embeddings::Int8Product::BLOCK_ROWS;
  const size_t padded = (most + block_rows - 1) / block_rows * block_rows;
  std::optional<Bf16AttentionProducts> tiles;
  if (precision == Precision::int8 && embeddings::kernels::attention_on_tiles()) {
    tiles.emplace(shape, lengths);
  }
  std::vector<float> a(padded * 4 * shape.inner, 0.5f), c(padded * 4 * shape.inner);
  const Cost cost = measure([&] {
    for (size_t start = 0; start < lengths.size(); start += batch) {
      const size_t end = std::min(start + batch, lengths.size());
      size_t rows = 0;
      for (size_t i = start; i < end; ++i) rows += lengths[i];
      for (size_t layer = 0; layer < shape.layers; ++layer) {
        for (size_t m = 0; m < 4; ++m) {
          const auto [outputs, inputs] = matrices[m];
          if (int8[m]) {
            pool.parallel_for((rows + block_rows - 1) / block_rows, 1, [&](size_t block) {
              thread_local std::vector<std::uint8_t> q;
              thread_local std::vector<std::int32_t> dot;
              q.resize(block_rows * inputs, 1);
              dot.resize(block_rows * outputs);
              int8[m]->multiply(q.data(), dot.data());
              (void)block;
            });
          } else {
            const size_t fp32_rows =
                embeddings::Linear::fp32_block_rows(rows, static_cast<size_t>(pool.threads()));
            const size_t blocks = (rows + fp32_rows - 1) / fp32_rows;
            pool.parallel_for(blocks, 1, [&](size_t block) {
              const size_t first = block * fp32_rows, count = std::min(fp32_rows, rows - first);
              embeddings::blas::sgemm(embeddings::blas::Transpose::no,
                                      embeddings::blas::Transpose::yes, static_cast<int>(count),
                                      static_cast<int>(outputs), static_cast<int>(inputs), 1.0f,
                                      a.data() + first * inputs, static_cast<int>(inputs),
                                      weights[m].data(), static_cast<int>(inputs), 0.0f,
                                      c.data() + first * outputs, static_cast<int>(outputs));
            });
          }
        }
        pool.parallel_for((end - start) * shape.heads, 1, [&](size_t item) {
          if (tiles) return tiles->run(lengths[start + item / shape.heads]);
          const int n = static_cast<int>(lengths[start + item / shape.heads]);
          thread_local std::vector<float> scores;
          scores.resize(static_cast<size_t>(n) * n);
          const float* q = a.data();
          embeddings::blas::sgemm(embeddings::blas::Transpose::no, embeddings::blas::Transpose::yes,
                                  n, n, static_cast<int>(d), 1.0f, q, static_cast<int>(3 * h), q,
                                  static_cast<int>(3 * h), 0.0f, scores.data(), n);
          float* context = c.data() + (item % shape.heads) * d;
          embeddings::blas::sgemm(embeddings::blas::Transpose::no, embeddings::blas::Transpose::no,
                                  n, static_cast<int>(d), n, 1.0f, scores.data(), n, q,
                                  static_cast<int>(3 * h), 0.0f, context, static_cast<int>(h));
        });
      }
    }
  });
  return cost.wall;
}

// The rate of `texts` chunks in `run` beside the floor of their products, and
// the CPU per chunk in reference products.
void report_against_floor(const Cost& run, size_t texts, double floor_seconds, double unit) {
  const double chunks = static_cast<double>(texts);
  std::printf(
      "    %.1f chunks/s against a product-only floor of %.1f chunks/s (%.2f of the floor); "
      "%.2f ms CPU per chunk = %.3f reference products\n",
      chunks / run.wall, chunks / floor_seconds, floor_seconds / run.wall, 1000 * run.cpu / chunks,
      run.cpu / chunks / unit);
}

// The CPU per chunk of `texts` chunks in `run`, in reference products.
void report_cpu_per_chunk(const Cost& run, size_t texts, double unit) {
  const double chunks = static_cast<double>(texts);
  std::printf("    %.2f ms CPU per chunk = %.3f reference products\n", 1000 * run.cpu / chunks,
              run.cpu / chunks / unit);
}

// The question texts of every semantic_quality set.
std::vector<std::string> question_texts() {
  std::vector<std::string> questions;
  for (const auto& entry : fs::directory_iterator(fs::path(DRAVIK_SOURCE_DIR) / "bench")) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("semantic_quality_questions") || !name.ends_with(".tsv")) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      questions.push_back(line.substr(line.rfind('\t') + 1));
    }
  }
  return questions;
}

// The token counts of `texts` by the test model's tokenizer, cut at `cap`.
std::vector<size_t> token_counts(const std::vector<std::string>& texts, const fs::path& hub,
                                 size_t cap) {
  fs::path snapshots = hub / "models--sentence-transformers--all-MiniLM-L6-v2/snapshots";
  auto tokenizer = dravik::tokenizer::Tokenizer::load(fs::directory_iterator(snapshots)->path() /
                                                      "tokenizer.json");
  std::vector<size_t> counts;
  for (const auto& text : texts) counts.push_back(tokenizer.encode(text, cap).size());
  return counts;
}

void test_model(const std::vector<std::string>& texts, const fs::path& hub, double unit) {
  const std::string minilm = "sentence-transformers/all-MiniLM-L6-v2";
  std::printf("test model %s:\n", minilm.c_str());
  const Shape shape{.hidden = 384, .inner = 1536, .layers = 6, .heads = 12};
  std::vector<std::vector<std::vector<float>>> chunk_vectors, query_vectors;
  std::vector<double> rates;
  const auto questions = question_texts();
  for (Precision precision : precisions()) {
    const std::string name = embeddings::precision_name(precision);
    for (long long batch : {8LL, 32LL}) {
      if (only_precision && batch != 8) continue;
      embeddings::EmbeddingModel model(
          {.model_name = minilm, .batch_size = batch, .precision = precision});
      const Cost load = measure([&] { model.embed_texts({}); });
      if (rates.empty() && batch == 8) {
        std::printf("  over the sequence cap: %lld texts\n", model.count_oversized(texts));
      }
      // The handle's cap, bound by the model's position table of 512.
      const auto lengths = token_counts(texts, hub, 512);
      model.embed_texts(std::vector<std::string>(
          texts.begin(), texts.begin() + std::min<size_t>(16, texts.size())));
      std::vector<std::vector<float>> vectors;
      const Cost run = measure([&] { vectors = model.embed_texts(texts); });
      const double rate = static_cast<double>(texts.size()) / run.wall;
      std::printf("  %s batch %2lld: %7.1f texts/s, %6.1f s wall, %6.1f CPU s (load %.2f s)\n",
                  name.c_str(), batch, rate, run.wall, run.cpu, load.wall);
      if (only_precision) {
        report_cpu_per_chunk(run, texts.size(), unit);
        continue;
      }
      if (batch != 8) continue;
      report_against_floor(run, texts.size(), product_floor_seconds(shape, lengths, 8, precision),
                           unit);
      rates.push_back(rate);
      chunk_vectors.push_back(std::move(vectors));
      std::vector<std::vector<float>> queries;
      for (const auto& question : questions) queries.push_back(model.embed_query(question));
      query_vectors.push_back(std::move(queries));
    }
  }
  if (only_precision) return;
  if (rates.size() < 2) {
    std::printf("  int8: not native on this processor\n");
    return;
  }
  std::printf("  int8/fp32 at batch 8: %.2fx\n", rates[1] / rates[0]);
  std::printf("quality of int8 against fp32:\n");
  report_cosines("chunks", chunk_vectors[1], chunk_vectors[0]);
  report_cosines("questions", query_vectors[1], query_vectors[0]);
}

// An encoder of the default model's shape with random weights, fed token ids
// of the test model's tokenizer (whose vocabulary it takes).
void default_shaped_encoder(const std::vector<std::string>& texts, const fs::path& hub,
                            double unit) {
  fs::path snapshots = hub / "models--sentence-transformers--all-MiniLM-L6-v2/snapshots";
  fs::path tokenizer_json = fs::directory_iterator(snapshots)->path() / "tokenizer.json";
  auto tokenizer = dravik::tokenizer::Tokenizer::load(tokenizer_json);
  std::vector<std::vector<int32_t>> ids;
  size_t tokens = 0;
  for (const auto& text : texts) {
    ids.push_back(tokenizer.encode(text, embeddings::MAX_SEQ_LENGTH));
    tokens += ids.back().size();
  }

  embeddings::EncoderConfig config{.architecture = embeddings::Architecture::xlm_roberta,
                                   .vocab_size = 30522,
                                   .hidden_size = 1024,
                                   .layers = 24,
                                   .heads = 16,
                                   .intermediate_size = 4096,
                                   .max_positions = 8194,
                                   .type_vocab_size = 1,
                                   .pad_token_id = 1,
                                   .layer_norm_eps = 1e-5f};
  const int64_t h = config.hidden_size, inner = config.intermediate_size;
  std::mt19937 random(7);
  std::normal_distribution<float> normal(0.0f, 0.02f);
  auto tensor = [&](std::vector<int64_t> shape, std::optional<float> fill = std::nullopt) {
    size_t count = 1;
    for (int64_t extent : shape) count *= static_cast<size_t>(extent);
    std::vector<float> data(count);
    for (float& value : data) value = fill ? *fill : normal(random);
    return embeddings::Tensor{std::move(shape), std::move(data)};
  };

  embeddings::ThreadPool& pool = bench_pool();
  std::printf("default-model-shaped encoder (random weights), %zu texts, %zu tokens:\n",
              texts.size(), tokens);
  std::vector<double> rates;
  std::vector<std::vector<std::vector<float>>> vectors;
  for (Precision precision : precisions()) {
    random.seed(7);  // the same weights for each precision
    normal.reset();
    embeddings::TensorMap tensors;
    tensors["embeddings.word_embeddings.weight"] = tensor({config.vocab_size, h});
    tensors["embeddings.position_embeddings.weight"] = tensor({config.max_positions, h});
    tensors["embeddings.token_type_embeddings.weight"] = tensor({1, h});
    tensors["embeddings.LayerNorm.weight"] = tensor({h}, 1.0f);
    tensors["embeddings.LayerNorm.bias"] = tensor({h}, 0.0f);
    for (int64_t i = 0; i < config.layers; ++i) {
      const std::string p = "encoder.layer." + std::to_string(i) + ".";
      for (const char* part : {"query", "key", "value"}) {
        tensors[p + "attention.self." + part + ".weight"] = tensor({h, h});
        tensors[p + "attention.self." + part + ".bias"] = tensor({h});
      }
      tensors[p + "attention.output.dense.weight"] = tensor({h, h});
      tensors[p + "attention.output.dense.bias"] = tensor({h});
      tensors[p + "attention.output.LayerNorm.weight"] = tensor({h}, 1.0f);
      tensors[p + "attention.output.LayerNorm.bias"] = tensor({h}, 0.0f);
      tensors[p + "intermediate.dense.weight"] = tensor({inner, h});
      tensors[p + "intermediate.dense.bias"] = tensor({inner});
      tensors[p + "output.dense.weight"] = tensor({h, inner});
      tensors[p + "output.dense.bias"] = tensor({h});
      tensors[p + "output.LayerNorm.weight"] = tensor({h}, 1.0f);
      tensors[p + "output.LayerNorm.bias"] = tensor({h}, 0.0f);
    }
    std::optional<embeddings::Encoder> built;
    const Cost load = measure([&] { built.emplace(config, std::move(tensors), precision); });
    const embeddings::Encoder& encoder = *built;
    const size_t batch = static_cast<size_t>(embeddings::DEFAULT_BATCH_SIZE);
    std::vector<std::vector<float>> encoded;
    const Cost run = measure([&] {
      for (size_t start = 0; start < ids.size(); start += batch) {
        std::vector<std::vector<int32_t>> part(
            ids.begin() + static_cast<std::ptrdiff_t>(start),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(start + batch, ids.size())));
        for (auto& vector : embeddings::pool_and_normalize(encoder.forward(part, pool),
                                                           embeddings::Pooling::cls, pool)) {
          encoded.push_back(std::move(vector));
        }
      }
    });
    vectors.push_back(std::move(encoded));
    rates.push_back(static_cast<double>(texts.size()) / run.wall);
    std::printf(
        "  %s batch %zu: %6.2f texts/s, %7.0f tokens/s, %6.1f s wall, %6.1f CPU s (load %.2f s)\n",
        embeddings::precision_name(precision).c_str(), batch, rates.back(),
        static_cast<double>(tokens) / run.wall, run.wall, run.cpu, load.wall);
    if (only_precision) {
      report_cpu_per_chunk(run, texts.size(), unit);
      continue;
    }
    std::vector<size_t> lengths;
    for (const auto& text : ids) lengths.push_back(text.size());
    report_against_floor(
        run, texts.size(),
        product_floor_seconds({.hidden = 1024, .inner = 4096, .layers = 24, .heads = 16}, lengths,
                              batch, precision),
        unit);
  }
  if (rates.size() < 2) return;
  std::printf("  int8/fp32: %.2fx\n", rates[1] / rates[0]);
  report_cosines("chunks", vectors[1], vectors[0]);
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
  size_t large_limit = 100;
  std::string dump;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--repo")
      repo = argv[i + 1];
    else if (flag == "--texts")
      limit = std::stoul(argv[i + 1]);
    else if (flag == "--large-texts")
      large_limit = std::stoul(argv[i + 1]);
    else if (flag == "--dump")
      dump = argv[i + 1];
    else if (flag == "--precision")
      only_precision = std::string(argv[i + 1]) == "int8" ? Precision::int8 : Precision::fp32;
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

  const double unit = reference_product_seconds();
  std::printf("reference product (512 x 512 x 512 fp32, one thread, %s): %.2f ms CPU\n",
              embeddings::blas::core_name().c_str(), 1000 * unit);
  test_model(texts, hub, unit);
  if (large_limit > 0) {
    default_shaped_encoder(std::vector<std::string>(
                               texts.begin(), texts.begin() + std::min(large_limit, texts.size())),
                           hub, unit);
  }
  std::printf("peak memory: %.0f MB\n", peak_memory_mb());
  if (only_precision) return 0;

  fs::path tiny = tiny_xlmr_cache();
  ::setenv("HF_HUB_CACHE", tiny.c_str(), 1);
  embeddings::EmbeddingModel xlmr({.model_name = "test/tiny-xlmr", .batch_size = 32});
  const Cost run = measure([&] { xlmr.embed_texts(texts); });
  std::printf("tiny XLM-R, batch 32, %s: %.1f texts/s\n",
              embeddings::precision_name(xlmr.precision).c_str(), texts.size() / run.wall);
  fs::remove_all(tiny);
  return 0;
}
