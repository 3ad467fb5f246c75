// A linear layer's weight and its product with the rows of a batch, in fp32
// on OpenBLAS or in int8 on oneDNN (precision.h).
//
// The rows are split into blocks spread over the caller's pool, each block
// one single-threaded product; `epilogue(row, product)` then runs on each
// row of the block while it is still in the cache. In fp32 the product row
// is in C already; in int8 it is handed over as integer products, which the
// epilogue's kernel turns into floats on its way (kernels.h), so C is not
// written at all. Blocks are taken as threads come
// free, so a thread the system holds up delays only its own block.
//
// In int8 each row is quantized over its own range (kernels.h), so a row's
// result depends on that row alone, never on the other rows of its batch.
// A row can also be quantized ahead (QuantizedRows), by the epilogue that
// wrote it while it is still in the cache: the next product then reads its
// bytes and never goes back to the floats.
//
// Thread safety: apply() is const; calls that share a pool run one at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dravik/embeddings/int8_product.h"
#include "dravik/embeddings/kernels.h"
#include "dravik/embeddings/precision.h"
#include "dravik/embeddings/thread_pool.h"

namespace dravik::embeddings {

// One row of a product as the epilogue receives it: in fp32 `values` (the
// row of C); in int8 `values` is null and `int8` holds the row.
struct ProductRow {
  const float* values = nullptr;
  kernels::Dequantization int8;
};

using Epilogue = std::function<void(size_t row, const ProductRow& product)>;

// The rows of a matrix quantized to 8 bits each (kernels::quantize_row), with
// room for whole blocks of Int8Product::BLOCK_ROWS rows.
class QuantizedRows {
 public:
  QuantizedRows(size_t rows, size_t width);

  // Quantizes the `width` floats of x into row `row`.
  void quantize(size_t row, const float* x) {
    ranges_[row] = kernels::quantize_row(x, levels_.get() + row * width_, width_);
  }

  // Row `row`'s levels, to be written with set_range(row, their range).
  std::uint8_t* levels(size_t row) { return levels_.get() + row * width_; }
  void set_range(size_t row, const kernels::RowQuantization& range) { ranges_[row] = range; }

  size_t width() const { return width_; }
  const std::uint8_t* levels(size_t row) const { return levels_.get() + row * width_; }
  const kernels::RowQuantization& range(size_t row) const { return ranges_[row]; }

 private:
  size_t width_;
  std::unique_ptr<std::uint8_t[]> levels_;  // written row by row; padding rows zero
  std::vector<kernels::RowQuantization> ranges_;
};

class Linear {
 public:
  // `weight` is [outputs x inputs], row-major; in int8 it is quantized and
  // dropped.
  Linear(std::vector<float> weight, size_t outputs, size_t inputs, Precision precision);

  // The rows of A[rows x inputs] * W^T, each handed to `epilogue`; in fp32
  // they are first written to C[rows x outputs].
  void apply(const float* a, size_t rows, float* c, ThreadPool& pool,
             const Epilogue& epilogue) const;
  // The same on rows quantized ahead. REQUIRES: int8, a.width() == inputs.
  void apply(const QuantizedRows& a, size_t rows, ThreadPool& pool, const Epilogue& epilogue) const;

  // Rows per fp32 block of a product over `rows` rows on `threads` threads.
  static size_t fp32_block_rows(size_t rows, size_t threads);

 private:
  void apply_fp32(const float* a, size_t rows, float* c, ThreadPool& pool,
                  const Epilogue& epilogue) const;
  void apply_int8(const float* a, const QuantizedRows* quantized, size_t rows, ThreadPool& pool,
                  const Epilogue& epilogue) const;

  size_t outputs_, inputs_;
  std::vector<float> weight_;        // fp32 only
  std::optional<Int8Product> int8_;  // int8 only
};

}  // namespace dravik::embeddings
