/*
 * Holds one layer's weight either as a row-major float matrix for OpenBLAS sgemm or as an
 * Int8Product, depending on the precision given to the constructor. apply cuts the batch into
 * blocks that the pool runs in parallel: each block computes its product and then calls the
 * epilogue on its rows. In int8, rows come either from floats quantized here into a per-thread
 * buffer or from a QuantizedRows filled ahead of time. That store pads to whole blocks, because
 * each multiply reads a full block of levels.
 */
#include "dravik/embeddings/linear.h"

#include <algorithm>

#include "dravik/embeddings/blas.h"
#include "dravik/embeddings/kernels.h"

namespace dravik::embeddings {
namespace {

// Per-thread room for one int8 block: its quantized rows and their products.
template <class T>
T* block_buffer(size_t size) {
  // One buffer per thread and per element type, so blocks running at the same time never share
  // one. It only grows, and its contents last until the thread's next block.
  thread_local std::vector<T> buffer;
  if (buffer.size() < size) buffer.resize(size);
  return buffer.data();
}

}  // namespace

QuantizedRows::QuantizedRows(size_t rows, size_t width) : width_(width), ranges_(rows) {
  // Rounds the rows up to a whole number of blocks. With blocks of 8 rows, 13 rows give (13 + 7) /
  // 8 * 8 = 16.
  const size_t padded =
      (rows + Int8Product::BLOCK_ROWS - 1) / Int8Product::BLOCK_ROWS * Int8Product::BLOCK_ROWS;
  levels_.reset(new std::uint8_t[padded * width]);
  // Only the padding rows are zeroed, so a final partial block still reads defined bytes. The real
  // rows are written later through quantize or levels.
  std::fill(levels_.get() + rows * width, levels_.get() + padded * width, std::uint8_t{0});
}

Linear::Linear(std::vector<float> weight, size_t outputs, size_t inputs, Precision precision)
    : outputs_(outputs), inputs_(inputs) {
  // In int8 the float weight is quantized into int8_ and freed when `weight` goes out of scope,
  // leaving weight_ empty; in fp32 it is moved into weight_.
  if (precision == Precision::int8) {
    int8_.emplace(weight.data(), outputs, inputs);
  } else {
    weight_ = std::move(weight);
  }
}

void Linear::apply(const float* a, size_t rows, float* c, ThreadPool& pool,
                   const Epilogue& epilogue) const {
  // Whether int8_ is engaged decides the path. The int8 path never writes `c`, so in int8 the
  // epilogue is the only consumer of the product.
  if (int8_) {
    apply_int8(a, nullptr, rows, pool, epilogue);
  } else {
    apply_fp32(a, rows, c, pool, epilogue);
  }
}

void Linear::apply(const QuantizedRows& a, size_t rows, ThreadPool& pool,
                   const Epilogue& epilogue) const {
  // Always takes the int8 path and dereferences int8_, so it relies on the layer having been built
  // as int8.
  apply_int8(nullptr, &a, rows, pool, epilogue);
}

size_t Linear::fp32_block_rows(size_t rows, size_t threads) {
  // OpenBLAS packs the whole weight on every call: at four blocks a thread of
  // at most 128 rows the packing took a sixth of the samples. Two blocks a
  // thread of up to 512 rows pack it half as often or less.
  return std::clamp<size_t>(rows / (threads * 2), 16, 512);
}

void Linear::apply_fp32(const float* a, size_t rows, float* c, ThreadPool& pool,
                        const Epilogue& epilogue) const {
  const size_t n = outputs_, k = inputs_;
  const size_t block = fp32_block_rows(rows, static_cast<size_t>(pool.threads()));
  // Ceiling division: the last block takes whatever is left over.
  const size_t blocks = (rows + block - 1) / block;
  pool.parallel_for(blocks, 1, [&](size_t b) {
    const size_t begin = b * block;
    // The last block may be short. With blocks of 512 and 1100 rows there are 3 blocks, and the
    // last one starts at 1024 with 76 rows.
    const size_t count = std::min(block, rows - begin);
    // Computes C[count x n] = A[count x k] * W^T, with W stored row-major as [n x k] and read
    // transposed. Beta is 0, so the rows of C are overwritten, not added to.
    blas::sgemm(blas::Transpose::no, blas::Transpose::yes, static_cast<int>(count),
                static_cast<int>(n), static_cast<int>(k), 1.0f, a + begin * k, static_cast<int>(k),
                weight_.data(), static_cast<int>(k), 0.0f, c + begin * n, static_cast<int>(n));
    // The epilogue runs right after its own block's product, while those rows of C are still
    // fresh.
    for (size_t row = begin; row < begin + count; ++row) {
      epilogue(row, ProductRow{.values = c + row * n, .int8 = {}});
    }
  });
}

void Linear::apply_int8(const float* a, const QuantizedRows* quantized, size_t rows,
                        ThreadPool& pool, const Epilogue& epilogue) const {
  const size_t n = outputs_, k = inputs_;
  // The block size is fixed by Int8Product because multiply always consumes a full block of
  // levels.
  constexpr size_t block = Int8Product::BLOCK_ROWS;
  const size_t blocks = (rows + block - 1) / block;
  pool.parallel_for(blocks, 1, [&](size_t b) {
    const size_t begin = b * block;
    const size_t count = std::min(block, rows - begin);
    // Rows past `count` keep whatever was there before: their products are
    // computed and never read.
    auto* dot = block_buffer<std::int32_t>(block * n);
    // The ranges of rows past `count` keep their zero defaults; nothing reads them.
    kernels::RowQuantization ranges[block];
    const std::uint8_t* levels;
    if (quantized) {
      // Reads straight from the store starting at `begin`. Its padding makes a full block readable
      // even at the end of the batch.
      levels = quantized->levels(begin);
      for (size_t r = 0; r < count; ++r) ranges[r] = quantized->range(begin + r);
    } else {
      auto* room = block_buffer<std::uint8_t>(block * k);
      for (size_t r = 0; r < count; ++r) {
        // Each row is quantized over its own minimum and maximum, so its levels depend on no other
        // row of the batch.
        ranges[r] = kernels::quantize_row(a + (begin + r) * k, room + r * k, k);
      }
      levels = room;
    }
    // Multiplies the whole block of levels by the weight, leaving row r's integer products at dot
    // + r * n.
    int8_->multiply(levels, dot);
    for (size_t r = 0; r < count; ++r) {
      // Hands over the integer products together with the row's range and the weight's scales and
      // sums, which the epilogue's kernel combines into floats. `dot` points into this thread's
      // buffer, which its next block overwrites, so the epilogue has to use it before it returns.
      epilogue(begin + r, ProductRow{.int8 = {.dot = dot + r * n,
                                              .row = ranges[r],
                                              .scales = int8_->scales().data(),
                                              .sums = int8_->sums().data()}});
    }
  });
}

}  // namespace dravik::embeddings
