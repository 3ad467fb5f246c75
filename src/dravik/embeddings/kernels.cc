/*
 * Forwards each row kernel to the first entry of supported_kernel_sets(), picked on the first call
 * and then reused, and each tile call to tile_attention(). Both attention entry points keep
 * subnormal floats flushed to zero on the calling thread for the length of the call and restore
 * its previous mode afterwards. The pooling steps at the end are plain loops with no vector
 * dispatch.
 */
#include "dravik/embeddings/kernels.h"

#include <cmath>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "dravik/embeddings/kernel_sets.h"

namespace dravik::embeddings::kernels {
namespace {

const KernelSet& widest() {
  // Looked up once, on the first kernel call from any thread; C++ runs this initialization exactly
  // once even when pool threads reach it together, and every later call only reads the pointer.
  static const KernelSet* const set = supported_kernel_sets().front();
  return *set;
}

// Subnormal results and inputs taken as zero while it lives (the x86
// MXCSR's flush-to-zero and denormals-are-zero bits). A row of attention
// that one key dominates gives the others weights far below the normal
// range once they meet small values, and each such operation would cost the
// processor a slow assist: a head ran three times slower. No weight that
// small adds anything to a sum.
class SubnormalsFlushed {
 public:
#if defined(__x86_64__)
  // Saves the calling thread's whole control and status register before setting the two bits over
  // it, so every other setting it held stays as it was.
  SubnormalsFlushed() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
  // Puts back exactly the saved value, so the caller leaves attention with the floating-point mode
  // it came in with.
  ~SubnormalsFlushed() { _mm_setcsr(saved_); }

 private:
  // Exists only on x86-64; on other targets the class is empty and constructing it changes
  // nothing.
  unsigned saved_;
#endif
};

}  // namespace

void layer_norm(float* x, const float* gamma, const float* beta, size_t n, float eps) {
  widest().layer_norm(x, gamma, beta, n, eps);
}

void residual_layer_norm(float* x, const float* delta, const float* bias, const float* gamma,
                         const float* beta, size_t n, float eps) {
  widest().residual_layer_norm(x, delta, bias, gamma, beta, n, eps);
}

void residual_layer_norm(float* x, const Dequantization& delta, const float* bias,
                         const float* gamma, const float* beta, size_t n, float eps) {
  widest().dequantize_residual_layer_norm(x, delta, bias, gamma, beta, n, eps);
}

void add_bias(float* x, const float* bias, size_t n) { widest().add_bias(x, bias, n); }

void add_bias(float* out, const Dequantization& product, const float* bias, size_t n) {
  widest().dequantize_add_bias(out, product, bias, n);
}

void add_bias_gelu(float* x, const float* bias, size_t n) { widest().add_bias_gelu(x, bias, n); }

void add_bias_gelu(float* out, const Dequantization& product, const float* bias, size_t n) {
  widest().dequantize_add_bias_gelu(out, product, bias, n);
}

RowQuantization quantize_row(const float* x, std::uint8_t* q, size_t n) {
  return widest().quantize_row(x, q, n);
}

RowQuantization add_bias_gelu_quantized(std::uint8_t* q, const Dequantization& product,
                                        const float* bias, size_t n) {
  // Scratch row handed to the fused kernel, one per thread so parallel rows never share it. It
  // only grows, so once a thread has seen its widest row it no longer allocates.
  thread_local std::vector<float> room;
  if (room.size() < n) room.resize(n);
  return widest().dequantize_add_bias_gelu_quantize(q, room.data(), product, bias, n);
}

void attention_head(const float* q, const float* k, const float* v, size_t stride, size_t length,
                    size_t d, float scale, float* context, size_t context_stride) {
  // Flushing covers the whole head, because the guard lives until this function returns.
  SubnormalsFlushed flushed;
  widest().attention_head(q, k, v, stride, length, d, scale, context, context_stride);
}

bool attention_on_tiles() { return tile_attention() != nullptr; }

void to_tile_rows(const float* x, size_t n, size_t d, size_t queries, float scale,
                  std::uint16_t* out, size_t segment_stride) {
  // Dereferences tile_attention() without a check, relying on the REQUIRES that
  // attention_on_tiles() is true.
  tile_attention()->to_rows(x, n, d, queries, scale, out, segment_stride);
}

void attention_head_tiles(const std::uint16_t* q, const std::uint16_t* k, const std::uint16_t* v,
                          size_t length, size_t d, float* context, size_t context_stride) {
  SubnormalsFlushed flushed;
  tile_attention()->attention_head(q, k, v, length, d, context, context_stride);
}

void accumulate(float* out, const float* x, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] += x[i];
}

void scale(float* x, float factor, size_t n) {
  for (size_t i = 0; i < n; ++i) x[i] *= factor;
}

void normalize(float* x, size_t n) {
  double sq = 0;
  // Squares are summed in double, so a long row of floats loses less to rounding than a float sum
  // would.
  for (size_t i = 0; i < n; ++i) sq += static_cast<double>(x[i]) * x[i];
  double norm = std::sqrt(sq);
  // The 1e-12 floor keeps an all-zero row at zero instead of dividing by zero. Example: (3, 4)
  // gives sq = 25 and norm = 5, so the factor is 0.2 and the row becomes (0.6, 0.8).
  scale(x, static_cast<float>(1.0 / (norm > 1e-12 ? norm : 1e-12)), n);
}

}  // namespace dravik::embeddings::kernels
