// A weight matrix quantized to int8 once, and its exact integer product with
// blocks of activation rows quantized to uint8, on oneDNN's int8 matrix
// multiplication (AMX or VNNI instructions where the processor has them).
//
// The weight W [outputs x inputs] gets one symmetric scale per output row:
// W[j][i] ~ scales()[j] * Wq[j][i] with Wq in [-127, 127]. The quantized
// weights are laid out once, at construction, in the blocked form oneDNN's
// kernel reads; the float weights are not kept.
//
// oneDNN runs every product on the thread that calls it, never on a thread
// team of its own: each calling thread is limited to one OpenMP thread, so the
// caller's pool stays the only set of threads that computes.
//
// Thread safety: multiply() is const and may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dravik::embeddings {

// True when oneDNN multiplies int8 natively on this processor (AVX-VNNI,
// AVX-512 VNNI or AMX).
bool native_int8();

class Int8Product {
 public:
  // Rows per product: a block shorter than this is padded by the caller.
  // Each product reads the whole weight matrix, which outgrows the cache at
  // the default model's width: 64 rows halve that traffic against 32.
  static constexpr size_t BLOCK_ROWS = 64;

  // REQUIRES: `weight` holds outputs * inputs floats, row-major.
  Int8Product(const float* weight, size_t outputs, size_t inputs);
  ~Int8Product();
  Int8Product(Int8Product&&) noexcept;
  Int8Product(const Int8Product&) = delete;
  Int8Product& operator=(const Int8Product&) = delete;

  size_t outputs() const { return outputs_; }
  size_t inputs() const { return inputs_; }
  // Per output row: its scale, and the sum of its quantized weights.
  const std::vector<float>& scales() const { return scales_; }
  const std::vector<float>& sums() const { return sums_; }

  // dot[BLOCK_ROWS x outputs] = a[BLOCK_ROWS x inputs] * Wq^T, row-major.
  void multiply(const std::uint8_t* a, std::int32_t* dot) const;

 private:
  struct Kernel;

  size_t outputs_, inputs_;
  std::vector<float> scales_, sums_;
  std::unique_ptr<Kernel> kernel_;
};

}  // namespace dravik::embeddings
