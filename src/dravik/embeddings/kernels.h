// The encoder's own element-wise and row-wise kernels (everything that is not
// a matrix product). Each works on one row of `n` floats, so the encoder can
// spread rows over its thread pool; the loops are written so that the
// compiler vectorises them. All are pure functions of their arguments.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravik::embeddings::kernels {

// x = LayerNorm(x) with the learnt scale `gamma` and shift `beta`.
void layer_norm(float* x, const float* gamma, const float* beta, size_t n, float eps);
// x = LayerNorm(x + delta + bias): the residual step after a projection.
void residual_layer_norm(float* x, const float* delta, const float* bias, const float* gamma,
                         const float* beta, size_t n, float eps);
// x += bias.
void add_bias(float* x, const float* bias, size_t n);
// x = GELU(x + bias), the exact (erf) form.
void add_bias_gelu(float* x, const float* bias, size_t n);
// x = softmax(x) over one row.
void softmax(float* x, size_t n);
// out += x (a running sum of rows).
void accumulate(float* out, const float* x, size_t n);
// x *= factor.
void scale(float* x, float factor, size_t n);
// x = x / max(|x|, 1e-12): unit Euclidean length.
void normalize(float* x, size_t n);

// A row quantized to 8 bits over its own range: x[i] ~ low + step * q[i]
// with q[i] in [0, 255]. A constant row has step 0 and q[i] = 0.
struct RowQuantization {
  float low = 0;
  float step = 0;
};
// Rounds each x[i] to the nearest of the 256 levels spread over [min, max] of
// the row, so the error of each element is at most step / 2. REQUIRES: n >= 1.
RowQuantization quantize_row(const float* x, std::uint8_t* q, size_t n);
// The product of a quantized row with int8 weight rows, back in float:
// out[j] = scales[j] * (row.step * dot[j] + row.low * sums[j]), where dot[j]
// is the integer product of q with weight row j, sums[j] the sum of that
// weight row and scales[j] its scale.
void dequantize_row(const std::int32_t* dot, RowQuantization row, const float* scales,
                    const float* sums, float* out, size_t n);

// e^x with a relative error below 2e-7 over the float range; exposed for tests.
float exp(float x);
// erf(x) with an absolute error below 6e-7; exposed for tests.
float erf(float x);

}  // namespace dravik::embeddings::kernels
