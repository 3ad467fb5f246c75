#include "dravik/embeddings/kernels.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

// Each kernel is compiled for AVX-512, AVX2 and the baseline, and the best
// one for the processor is chosen when the program starts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DRAVIK_KERNEL __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define DRAVIK_KERNEL
#endif

namespace dravik::embeddings::kernels {
namespace {

// Reductions keep this many partial results, so that their loops vectorise
// without reordering a single running sum.
constexpr size_t LANES = 16;

// e^x by range reduction to r in [-ln2/2, ln2/2] and a degree-6 polynomial,
// with 2^n put together from its bits. Branch-free, so loops over it
// vectorise; the rounding uses the 1.5 * 2^23 trick instead of floor().
inline __attribute__((always_inline)) float exp_inline(float x) {
  x = x < -87.33f ? -87.33f : x;
  x = x > 88.37f ? 88.37f : x;
  constexpr float round_magic = 12582912.0f;
  float n = (x * 1.44269504088896341f + round_magic) - round_magic;
  float r = x - n * 0.693359375f;
  r = r + n * 2.12194440e-4f;
  float r2 = r * r;
  float p = 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  p = p * r2 + r + 1.0f;
  // n + 127 lies in [1, 254] after the clamps above, so the exponent is normal.
  float two_n = std::bit_cast<float>((static_cast<std::int32_t>(n) + 127) << 23);
  return p * two_n;
}

// Abramowitz and Stegun 7.1.26.
inline __attribute__((always_inline)) float erf_inline(float x) {
  float a = std::fabs(x);
  float t = 1.0f / (1.0f + 0.3275911f * a);
  float poly = 1.061405429f;
  poly = poly * t - 1.453152027f;
  poly = poly * t + 1.421413741f;
  poly = poly * t - 0.284496736f;
  poly = poly * t + 0.254829592f;
  float y = 1.0f - poly * t * exp_inline(-a * a);
  return std::copysign(y, x);
}

// Mean and 1/sqrt(variance + eps) of one row, accumulated in double.
inline __attribute__((always_inline)) void moments(const float* x, size_t n, float eps, float& mean,
                                                   float& inv_std) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += x[i];
  double m = sum / static_cast<double>(n);
  double sq = 0;
  for (size_t i = 0; i < n; ++i) {
    double d = x[i] - m;
    sq += d * d;
  }
  mean = static_cast<float>(m);
  inv_std = static_cast<float>(1.0 / std::sqrt(sq / static_cast<double>(n) + eps));
}

}  // namespace

float exp(float x) { return exp_inline(x); }
float erf(float x) { return erf_inline(x); }

DRAVIK_KERNEL void layer_norm(float* x, const float* gamma, const float* beta, size_t n,
                              float eps) {
  float mean, inv_std;
  moments(x, n, eps, mean, inv_std);
  for (size_t i = 0; i < n; ++i) x[i] = (x[i] - mean) * inv_std * gamma[i] + beta[i];
}

DRAVIK_KERNEL void residual_layer_norm(float* x, const float* delta, const float* bias,
                                       const float* gamma, const float* beta, size_t n, float eps) {
  for (size_t i = 0; i < n; ++i) x[i] += delta[i] + bias[i];
  layer_norm(x, gamma, beta, n, eps);
}

DRAVIK_KERNEL void add_bias(float* x, const float* bias, size_t n) {
  for (size_t i = 0; i < n; ++i) x[i] += bias[i];
}

DRAVIK_KERNEL void add_bias_gelu(float* x, const float* bias, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    float v = x[i] + bias[i];
    x[i] = 0.5f * v * (1.0f + erf_inline(v * 0.70710678118654752f));
  }
}

DRAVIK_KERNEL void softmax(float* x, size_t n) {
  float top[LANES];
  for (size_t j = 0; j < LANES; ++j) top[j] = x[0];
  size_t i = 0;
  for (; i + LANES <= n; i += LANES) {
    for (size_t j = 0; j < LANES; ++j) top[j] = x[i + j] > top[j] ? x[i + j] : top[j];
  }
  float max = x[0];
  for (size_t j = 0; j < LANES; ++j) max = top[j] > max ? top[j] : max;
  for (; i < n; ++i) max = x[i] > max ? x[i] : max;

  float sums[LANES] = {};
  i = 0;
  for (; i + LANES <= n; i += LANES) {
    for (size_t j = 0; j < LANES; ++j) {
      x[i + j] = exp_inline(x[i + j] - max);
      sums[j] += x[i + j];
    }
  }
  double sum = 0;
  for (; i < n; ++i) {
    x[i] = exp_inline(x[i] - max);
    sum += x[i];
  }
  for (size_t j = 0; j < LANES; ++j) sum += sums[j];
  float inv = static_cast<float>(1.0 / sum);
  for (i = 0; i < n; ++i) x[i] *= inv;
}

DRAVIK_KERNEL RowQuantization quantize_row(const float* x, std::uint8_t* q, size_t n) {
  // The smallest and largest element, in LANES running lanes: written with
  // vector types because the compiler leaves a plain min/max loop scalar.
  float low = x[0], high = x[0];
  size_t i = 0;
  if (n >= LANES) {
    using Lanes = float __attribute__((vector_size(LANES * sizeof(float))));
    Lanes lows, highs, v;
    std::memcpy(&lows, x, sizeof lows);
    highs = lows;
    for (i = LANES; i + LANES <= n; i += LANES) {
      std::memcpy(&v, x + i, sizeof v);
      lows = v < lows ? v : lows;
      highs = v > highs ? v : highs;
    }
    for (size_t j = 0; j < LANES; ++j) {
      low = lows[j] < low ? lows[j] : low;
      high = highs[j] > high ? highs[j] : high;
    }
  }
  for (; i < n; ++i) {
    low = x[i] < low ? x[i] : low;
    high = x[i] > high ? x[i] : high;
  }
  RowQuantization row{low, (high - low) / 255.0f};
  // Truncating v + 0.5 rounds v >= 0 to nearest; the clamp only catches the
  // rounding of the largest element past 255.
  const float inverse = row.step > 0 ? 1.0f / row.step : 0.0f;
  for (i = 0; i < n; ++i) {
    float v = (x[i] - low) * inverse + 0.5f;
    v = v > 255.0f ? 255.0f : v;
    q[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
  }
  return row;
}

DRAVIK_KERNEL void dequantize_row(const std::int32_t* dot, RowQuantization row, const float* scales,
                                  const float* sums, float* out, size_t n) {
  for (size_t j = 0; j < n; ++j) {
    out[j] = scales[j] * (row.step * static_cast<float>(dot[j]) + row.low * sums[j]);
  }
}

DRAVIK_KERNEL void accumulate(float* out, const float* x, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] += x[i];
}

DRAVIK_KERNEL void scale(float* x, float factor, size_t n) {
  for (size_t i = 0; i < n; ++i) x[i] *= factor;
}

DRAVIK_KERNEL void normalize(float* x, size_t n) {
  double sq = 0;
  for (size_t i = 0; i < n; ++i) sq += static_cast<double>(x[i]) * x[i];
  double norm = std::sqrt(sq);
  scale(x, static_cast<float>(1.0 / (norm > 1e-12 ? norm : 1e-12)), n);
}

}  // namespace dravik::embeddings::kernels
