// The row kernels of kernels.h compiled once per instruction set: the same
// code (kernel_body.inc) over vectors of 4 floats (SSE2, which every x86-64
// has, and the portable form elsewhere), 8 (AVX2 with FMA) and 16 (AVX-512).
// kernels.h runs the widest set the processor supports; the tests hold each
// set against a scalar reference.
//
// Thread safety: the sets are immutable.
#pragma once

#include <vector>

#include "dravik/embeddings/kernels.h"

namespace dravik::embeddings::kernels {

struct KernelSet {
  const char* name;  // "sse2", "avx2", "avx512"
  size_t width;      // floats per vector
  void (*layer_norm)(float* x, const float* gamma, const float* beta, size_t n, float eps);
  void (*residual_layer_norm)(float* x, const float* delta, const float* bias, const float* gamma,
                              const float* beta, size_t n, float eps);
  void (*dequantize_residual_layer_norm)(float* x, const Dequantization& delta, const float* bias,
                                         const float* gamma, const float* beta, size_t n,
                                         float eps);
  void (*add_bias)(float* x, const float* bias, size_t n);
  void (*dequantize_add_bias)(float* out, const Dequantization& product, const float* bias,
                              size_t n);
  void (*add_bias_gelu)(float* x, const float* bias, size_t n);
  void (*dequantize_add_bias_gelu)(float* out, const Dequantization& product, const float* bias,
                                   size_t n);
  RowQuantization (*quantize_row)(const float* x, std::uint8_t* q, size_t n);
  // quantize_row of dequantize_add_bias_gelu's row (with the coarser GELU of
  // kernels::add_bias_gelu_quantized), which it leaves in `room`.
  RowQuantization (*dequantize_add_bias_gelu_quantize)(std::uint8_t* q, float* room,
                                                       const Dequantization& product,
                                                       const float* bias, size_t n);
  void (*attention_head)(const float* q, const float* k, const float* v, size_t stride,
                         size_t length, size_t d, float scale, float* context,
                         size_t context_stride);
};

// The sets this processor runs, widest first.
std::vector<const KernelSet*> supported_kernel_sets();

using AttentionHead = void (*)(const float* q, const float* k, const float* v, size_t stride,
                               size_t length, size_t d, float scale, float* context,
                               size_t context_stride);

// Attention on the processor's bfloat16 matrix tiles (amx_attention.inc):
// kernels::to_tile_rows and kernels::attention_head_tiles.
struct TileAttention {
  void (*to_rows)(const float* x, size_t n, size_t d, size_t queries, float scale,
                  std::uint16_t* out, size_t segment_stride);
  void (*attention_head)(const std::uint16_t* q, const std::uint16_t* k, const std::uint16_t* v,
                         size_t length, size_t d, float* context, size_t context_stride);
};

// The tile attention, or null where the processor lacks the tiles or the
// system does not let this process use them.
const TileAttention* tile_attention();

}  // namespace dravik::embeddings::kernels
