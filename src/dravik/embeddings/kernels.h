// The encoder's own kernels: everything that is not a linear layer's matrix
// product. Each works on one row of `n` floats (or on one attention head of
// one text), so the encoder can spread rows over its thread pool. The row
// kernels run on the widest vector instructions of the processor (AVX-512,
// AVX2, or the baseline's SSE2; kernel_sets.h), chosen when the program
// starts. All are pure functions of their arguments.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravik::embeddings::kernels {

// A row quantized to 8 bits over its own range: x[i] ~ low + step * q[i]
// with q[i] in [0, 255]. A constant row has step 0 and q[i] = 0.
struct RowQuantization {
  float low = 0;
  float step = 0;
};

// The integer product of a quantized row with int8 weight rows, and what
// turns it back into floats: value j is
// scales[j] * (row.step * dot[j] + row.low * sums[j]), where dot[j] is the
// integer product of the row with weight row j, sums[j] the sum of that
// weight row and scales[j] its scale.
struct Dequantization {
  const std::int32_t* dot = nullptr;
  RowQuantization row;
  const float* scales = nullptr;
  const float* sums = nullptr;
};

// x = LayerNorm(x) with the learnt scale `gamma` and shift `beta`.
void layer_norm(float* x, const float* gamma, const float* beta, size_t n, float eps);
// x = LayerNorm(x + delta + bias): the residual step after a projection.
void residual_layer_norm(float* x, const float* delta, const float* bias, const float* gamma,
                         const float* beta, size_t n, float eps);
// The same with the projection's int8 product as delta.
void residual_layer_norm(float* x, const Dequantization& delta, const float* bias,
                         const float* gamma, const float* beta, size_t n, float eps);
// x += bias.
void add_bias(float* x, const float* bias, size_t n);
// out = product + bias.
void add_bias(float* out, const Dequantization& product, const float* bias, size_t n);
// x = GELU(x + bias), the exact (erf) form.
void add_bias_gelu(float* x, const float* bias, size_t n);
// out = GELU(product + bias).
void add_bias_gelu(float* out, const Dequantization& product, const float* bias, size_t n);
// Rounds each x[i] to the nearest of the 256 levels spread over [min, max] of
// the row, so the error of each element is at most step / 2. REQUIRES: n >= 1.
RowQuantization quantize_row(const float* x, std::uint8_t* q, size_t n);
// quantize_row(GELU(product + bias)) into q in one pass over the product; the
// GELU row is not kept. Its GELU is within 4e-5 + 8e-6 |x| of the exact form,
// far inside the half level of the row: a level may differ by one from quantizing the exact
// GELU row.
RowQuantization add_bias_gelu_quantized(std::uint8_t* q, const Dequantization& product,
                                        const float* bias, size_t n);

// One attention head of one text of `length` tokens, whose query, key and
// value rows lie `stride` floats apart (head width `d`):
// context[i * context_stride + c] = sum_j softmax_j(scale * q_i . k_j) v_j[c].
// Computed a few query rows at a time: the full score matrix is never held.
void attention_head(const float* q, const float* k, const float* v, size_t stride, size_t length,
                    size_t d, float scale, float* context, size_t context_stride);

// Attention on the processor's bfloat16 matrix tiles: true where it has
// them and the system lets this process use them.
bool attention_on_tiles();
// The rows attention_head_tiles reads, from the n floats at x (one token's
// queries, keys and values): segment s, values [s * d, (s + 1) * d), in
// bfloat16 at out + s * segment_stride, the first `queries` values scaled
// for the softmax by `scale`. REQUIRES: attention_on_tiles(), n a multiple
// of d.
void to_tile_rows(const float* x, size_t n, size_t d, size_t queries, float scale,
                  std::uint16_t* out, size_t segment_stride);
// attention_head on rows written by to_tile_rows: q, k and v each hold
// `length` rows of d values side by side. Both products in bfloat16 on the
// tiles (about bfloat16's 8 significant bits in the products, sums in
// float). REQUIRES: attention_on_tiles().
void attention_head_tiles(const std::uint16_t* q, const std::uint16_t* k, const std::uint16_t* v,
                          size_t length, size_t d, float* context, size_t context_stride);

// The pooling steps, once per text: plain loops.
// out += x (a running sum of rows).
void accumulate(float* out, const float* x, size_t n);
// x *= factor.
void scale(float* x, float factor, size_t n);
// x = x / max(|x|, 1e-12): unit Euclidean length.
void normalize(float* x, size_t n);

}  // namespace dravik::embeddings::kernels
