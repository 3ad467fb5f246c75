/*
 * Builds a transformer encoder from named weight tensors and runs it over batches of token ids.
 * The constructor moves each tensor out of the map by name, checks its shape, and joins each
 * layer's query, key and value weights into one projection. forward() packs all tokens of a batch
 * into one row matrix and embeds it. Then, per layer, it runs the joined projection, attention for
 * each text and head, the attention output with residual layer norm, the GELU intermediate layer,
 * and the output with residual layer norm. Scratch buffers are allocated once per call and reused
 * by every layer.
 */
#include "dravik/embeddings/encoder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>

#include "dravik/base/error.h"
#include "dravik/embeddings/kernels.h"

namespace dravik::embeddings {
namespace {

// Rows per grain of the row-wise pool loops.
constexpr size_t ROW_GRAIN = 16;

// Takes named tensors out of a TensorMap whose names share one prefix.
class TensorTaker {
 public:
  // The prefix is taken from the first name that ends in the anchor at a dot boundary:
  // "bert.embeddings.word_embeddings.weight" gives "bert.", and the bare anchor gives "". A name
  // like "myembeddings.word_embeddings.weight" is skipped.
  explicit TensorTaker(TensorMap& tensors) : tensors_(tensors) {
    const std::string anchor = "embeddings.word_embeddings.weight";
    for (const auto& [name, tensor] : tensors_) {
      if (name.size() >= anchor.size() && name.ends_with(anchor) &&
          (name.size() == anchor.size() || name[name.size() - anchor.size() - 1] == '.')) {
        prefix_ = name.substr(0, name.size() - anchor.size());
        return;
      }
    }
    throw ValueError("the weights hold no " + anchor);
  }

  // The entry is erased after its data is moved out, so a second take of the same name throws as
  // missing. Shapes must match exactly in every dimension.
  std::vector<float> take(const std::string& name, std::vector<int64_t> shape) {
    auto found = tensors_.find(prefix_ + name);
    if (found == tensors_.end()) throw ValueError("the weights lack " + prefix_ + name);
    if (found->second.shape != shape) {
      throw ValueError("the weights give " + prefix_ + name + " the shape " +
                       shape_text(found->second.shape) + " where the config needs " +
                       shape_text(shape));
    }
    std::vector<float> data = std::move(found->second.data);
    tensors_.erase(found);
    return data;
  }

 private:
  TensorMap& tensors_;
  std::string prefix_;
};

}  // namespace

Encoder::Encoder(const EncoderConfig& config, TensorMap tensors, Precision precision)
    : config_(config), precision_(precision) {
  const int64_t h = config.hidden_size;
  const int64_t inner = config.intermediate_size;
  TensorTaker take(tensors);
  word_embeddings_ = take.take("embeddings.word_embeddings.weight", {config.vocab_size, h});
  position_embeddings_ =
      take.take("embeddings.position_embeddings.weight", {config.max_positions, h});
  token_type_embedding_ =
      take.take("embeddings.token_type_embeddings.weight", {config.type_vocab_size, h});
  // resize() keeps the first h values, which are row 0, after take() has checked the full table's
  // shape.
  token_type_embedding_.resize(static_cast<size_t>(h));  // every token has type 0
  embedding_norm_weight_ = take.take("embeddings.LayerNorm.weight", {h});
  embedding_norm_bias_ = take.take("embeddings.LayerNorm.bias", {h});
  for (int64_t i = 0; i < config.layers; ++i) {
    const std::string p = "encoder.layer." + std::to_string(i) + ".";
    std::vector<float> qkv_weight, qkv_bias;
    // Appending in query, key, value order gives a [3H x H] matrix whose output columns 0..H-1 are
    // queries, H..2H-1 keys and 2H..3H-1 values. The bias follows the same order, and attention()
    // relies on these offsets.
    for (const char* part : {"query", "key", "value"}) {
      auto weight = take.take(p + "attention.self." + part + ".weight", {h, h});
      auto bias = take.take(p + "attention.self." + part + ".bias", {h});
      qkv_weight.insert(qkv_weight.end(), weight.begin(), weight.end());
      qkv_bias.insert(qkv_bias.end(), bias.begin(), bias.end());
    }
    const auto linear = [&](const std::string& name, int64_t outputs, int64_t inputs) {
      return Linear(take.take(p + name, {outputs, inputs}), static_cast<size_t>(outputs),
                    static_cast<size_t>(inputs), precision);
    };
    Layer layer{
        .qkv = Linear(std::move(qkv_weight), static_cast<size_t>(3 * h), static_cast<size_t>(h),
                      precision),
        .qkv_bias = std::move(qkv_bias),
        .attention_out = linear("attention.output.dense.weight", h, h),
        .attention_out_bias = take.take(p + "attention.output.dense.bias", {h}),
        .attention_norm_weight = take.take(p + "attention.output.LayerNorm.weight", {h}),
        .attention_norm_bias = take.take(p + "attention.output.LayerNorm.bias", {h}),
        .intermediate = linear("intermediate.dense.weight", inner, h),
        .intermediate_bias = take.take(p + "intermediate.dense.bias", {inner}),
        .output = linear("output.dense.weight", h, inner),
        .output_bias = take.take(p + "output.dense.bias", {h}),
        .output_norm_weight = take.take(p + "output.LayerNorm.weight", {h}),
        .output_norm_bias = take.take(p + "output.LayerNorm.bias", {h}),
    };
    layers_.push_back(std::move(layer));
  }
}

// Runs before any work, so one bad text fails the whole batch. Empty texts are refused as well as
// over-long ones.
void Encoder::check_input(const std::vector<std::vector<int32_t>>& texts) const {
  for (const auto& ids : texts) {
    if (ids.empty() || static_cast<int64_t>(ids.size()) > config_.max_tokens()) {
      throw ValueError("an input of " + std::to_string(ids.size()) +
                       " tokens does not fit the position table (1 to " +
                       std::to_string(config_.max_tokens()) + ")");
    }
    for (int32_t id : ids) {
      if (id < 0 || id >= config_.vocab_size) {
        throw ValueError("the token id " + std::to_string(id) + " lies outside the vocabulary of " +
                         std::to_string(config_.vocab_size));
      }
    }
  }
}

// Positions restart for each text. Under XLM-RoBERTa a padding token takes the padding id and does
// not advance the count: with padding id 1, counting starts at 2, so tokens [x, pad, y] get
// positions 2, 1, 3.
void Encoder::embed(const std::vector<std::vector<int32_t>>& texts,
                    const std::vector<size_t>& offsets, float* x, ThreadPool& pool) const {
  const size_t h = static_cast<size_t>(config_.hidden_size);
  // Position ids: BERT counts from 0; XLM-RoBERTa counts non-padding tokens
  // from padding id + 1 and gives a padding token the padding id itself.
  std::vector<int32_t> ids(offsets.back());
  std::vector<int64_t> positions(offsets.back());
  for (size_t t = 0; t < texts.size(); ++t) {
    int64_t next = config_.first_position();
    for (size_t j = 0; j < texts[t].size(); ++j) {
      int32_t id = texts[t][j];
      ids[offsets[t] + j] = id;
      bool padding =
          config_.architecture == Architecture::xlm_roberta && id == config_.pad_token_id;
      positions[offsets[t] + j] = padding ? config_.pad_token_id : next++;
    }
  }
  // Rows are independent (word vector + type-0 vector + position vector, then an in-place layer
  // norm), so they split over the pool in grains of ROW_GRAIN.
  pool.parallel_for(ids.size(), ROW_GRAIN, [&](size_t row) {
    float* out = x + row * h;
    const float* word = word_embeddings_.data() + static_cast<size_t>(ids[row]) * h;
    const float* position = position_embeddings_.data() + static_cast<size_t>(positions[row]) * h;
    for (size_t i = 0; i < h; ++i) out[i] = word[i] + token_type_embedding_[i] + position[i];
    kernels::layer_norm(out, embedding_norm_weight_.data(), embedding_norm_bias_.data(), h,
                        config_.layer_norm_eps);
  });
}

void Encoder::attention(const std::vector<size_t>& offsets, const float* qkv,
                        const std::uint16_t* tile_rows, float* context, ThreadPool& pool) const {
  const size_t h = static_cast<size_t>(config_.hidden_size);
  const size_t heads = static_cast<size_t>(config_.heads);
  const size_t d = h / heads;
  // Example: H = 768 with 12 heads gives d = 64 and scale = 0.125.
  const float scale = 1.0f / std::sqrt(static_cast<float>(d));
  // One work item per (text, head), the longest texts first.
  const size_t texts = offsets.size() - 1;
  std::vector<size_t> order(texts);
  std::iota(order.begin(), order.end(), 0);
  // Starting the longest texts first keeps a long item from running alone at the end. stable_sort
  // keeps batch order among texts of equal length.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return offsets[a + 1] - offsets[a] > offsets[b + 1] - offsets[b];
  });
  // Item i is head i % heads of text order[i / heads]; with 12 heads, item 25 is head 1 of
  // order[2]. Each item writes only its own text's rows and its head's d columns, so items never
  // overlap.
  pool.parallel_for(texts * heads, 1, [&](size_t item) {
    const size_t text = order[item / heads];
    const size_t head = item % heads;
    const size_t begin = offsets[text], length = offsets[text + 1] - begin;
    float* out = context + begin * h + head * d;
    if (tile_rows) {
      // The tile buffer holds 3 × heads segments of rows × d values: all query heads, then all key
      // heads, then all value heads. The scale was applied when these rows were written, so none
      // is passed here.
      const size_t segment = offsets.back() * d;
      const std::uint16_t* q = tile_rows + head * segment + begin * d;
      kernels::attention_head_tiles(q, q + heads * segment, q + 2 * heads * segment, length, d, out,
                                    h);
      return;
    }
    // In float, a token's 3H row holds query, key and value at offsets 0, H and 2H, and rows are
    // 3H apart.
    const float* q = qkv + begin * 3 * h + head * d;
    kernels::attention_head(q, q + h, q + 2 * h, 3 * h, length, d, scale, out, h);
  });
}

void Encoder::residual_layer_norm(float* x, const ProductRow& product,
                                  const std::vector<float>& bias, const std::vector<float>& gamma,
                                  const std::vector<float>& beta) const {
  const size_t h = static_cast<size_t>(config_.hidden_size);
  const float eps = config_.layer_norm_eps;
  if (product.values) {
    kernels::residual_layer_norm(x, product.values, bias.data(), gamma.data(), beta.data(), h, eps);
  } else {
    kernels::residual_layer_norm(x, product.int8, bias.data(), gamma.data(), beta.data(), h, eps);
  }
}

HiddenStates Encoder::forward(const std::vector<std::vector<int32_t>>& texts,
                              ThreadPool& pool) const {
  // An empty batch returns only the width and offsets {0}.
  check_input(texts);
  HiddenStates out;
  out.width = static_cast<size_t>(config_.hidden_size);
  out.offsets.assign(1, 0);
  if (texts.empty()) return out;
  // Offsets are running sums of text lengths: lengths 3 and 5 give {0, 3, 8}, which means 8 rows.
  for (const auto& ids : texts) out.offsets.push_back(out.offsets.back() + ids.size());
  const size_t rows = out.offsets.back();
  const size_t h = out.width;
  const size_t inner = static_cast<size_t>(config_.intermediate_size);
  const bool int8 = precision_ == Precision::int8;
  // Beside int8 linear layers, attention's products in bfloat16 lose no
  // more than the layers' own rounding.
  const bool tiles = int8 && kernels::attention_on_tiles();
  const size_t d = h / static_cast<size_t>(config_.heads);
  const float scale = 1.0f / std::sqrt(static_cast<float>(d));

  out.values.resize(rows * h);
  float* x = out.values.data();
  // Scratch matrices, every element written before it is read.
  auto scratch = [](size_t size) { return std::unique_ptr<float[]>(new float[size]); };
  // With tiles, the float qkv buffer has size 0, since attention reads only tile_rows. Without
  // tiles, tile_rows stays null, which selects the float path in attention().
  auto qkv = scratch(tiles ? 0 : rows * 3 * h);
  std::unique_ptr<std::uint16_t[]> tile_rows(tiles ? new std::uint16_t[rows * 3 * h] : nullptr);
  auto context = scratch(rows * h);
  auto projected = scratch(rows * h);
  // In int8 the inputs of the products that read x and the GELU rows are
  // quantized by the epilogue that wrote them, while the row is in the cache;
  // the GELU rows are never kept as floats.
  auto intermediate = scratch(int8 ? 0 : rows * inner);
  std::optional<QuantizedRows> x_levels, inner_levels;
  if (int8) {
    x_levels.emplace(rows, h);
    inner_levels.emplace(rows, inner);
  }
  // x changed in `row`: its quantized copy follows.
  const auto wrote_x = [&](size_t row) {
    if (int8) x_levels->quantize(row, x + row * h);
  };
  // In int8 the product reads the quantized copy of x and passes rows only to the epilogue, so c
  // goes unused.
  const auto project_x = [&](const Linear& linear, float* c, const Epilogue& epilogue) {
    if (int8) {
      linear.apply(*x_levels, rows, pool, epilogue);
    } else {
      linear.apply(x, rows, c, pool, epilogue);
    }
  };
  embed(texts, out.offsets, x, pool);
  // The first layer's projection reads x_levels, so every embedded row must be quantized before
  // the loop.
  if (int8) pool.parallel_for(rows, ROW_GRAIN, wrote_x);
  for (const Layer& layer : layers_) {
    project_x(layer.qkv, qkv.get(), [&](size_t row, const ProductRow& product) {
      const float* bias = layer.qkv_bias.data();
      if (product.values) {
        kernels::add_bias(qkv.get() + row * 3 * h, bias, 3 * h);
      } else if (!tiles) {
        kernels::add_bias(qkv.get() + row * 3 * h, product.int8, bias, 3 * h);
      } else {
        // Each pool thread reuses its own row buffer. to_tile_rows applies the attention scale and
        // places the row at row × d inside each head segment of rows × d.
        thread_local std::vector<float> values;
        values.resize(3 * h);
        kernels::add_bias(values.data(), product.int8, bias, 3 * h);
        kernels::to_tile_rows(values.data(), 3 * h, d, h, scale, tile_rows.get() + row * d,
                              rows * d);
      }
    });
    attention(out.offsets, qkv.get(), tile_rows.get(), context.get(), pool);
    // Re-quantizing x here must finish before the intermediate projection reads x_levels; the
    // output epilogue does the same for the next layer's projection.
    layer.attention_out.apply(
        context.get(), rows, projected.get(), pool, [&](size_t row, const ProductRow& product) {
          residual_layer_norm(x + row * h, product, layer.attention_out_bias,
                              layer.attention_norm_weight, layer.attention_norm_bias);
          wrote_x(row);
        });
    project_x(layer.intermediate, intermediate.get(), [&](size_t row, const ProductRow& product) {
      const float* bias = layer.intermediate_bias.data();
      if (product.values) {
        kernels::add_bias_gelu(intermediate.get() + row * inner, bias, inner);
      } else {
        // The GELU row goes straight into its quantized levels, and its returned range is recorded
        // for the output projection to read.
        inner_levels->set_range(row, kernels::add_bias_gelu_quantized(inner_levels->levels(row),
                                                                      product.int8, bias, inner));
      }
    });
    const Epilogue output_epilogue = [&](size_t row, const ProductRow& product) {
      residual_layer_norm(x + row * h, product, layer.output_bias, layer.output_norm_weight,
                          layer.output_norm_bias);
      wrote_x(row);
    };
    if (int8) {
      layer.output.apply(*inner_levels, rows, pool, output_epilogue);
    } else {
      layer.output.apply(intermediate.get(), rows, projected.get(), pool, output_epilogue);
    }
  }
  return out;
}

}  // namespace dravik::embeddings
