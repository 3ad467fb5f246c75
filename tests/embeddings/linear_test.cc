#include "dravik/embeddings/linear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <vector>

namespace dravik::embeddings {
namespace {

TEST(Linear, Int8FollowsFp32OnEveryRowOfFullAndPartialBlocks) {
  if (!native_int8()) GTEST_SKIP() << "this processor has no native int8 products";
  constexpr size_t outputs = 48, inputs = 40;
  std::mt19937 random(3);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> weight(outputs * inputs);
  for (float& w : weight) w = normal(random) * 0.05f;
  Linear fp32(weight, outputs, inputs, Precision::fp32);
  Linear int8(weight, outputs, inputs, Precision::int8);
  ThreadPool pool(3);
  // One row, exactly one block, a block and a tail, several blocks.
  for (size_t rows :
       {size_t{1}, Int8Product::BLOCK_ROWS, Int8Product::BLOCK_ROWS + 5, size_t{70}}) {
    SCOPED_TRACE(rows);
    std::vector<float> a(rows * inputs);
    for (float& x : a) x = normal(random);
    std::fill_n(a.begin(), inputs, 0.0f);  // a row of zeros: no range at all
    if (rows > 1) a[inputs + 7] = 25.0f;   // an outlier that sets its row's range
    std::vector<float> expected(rows * outputs), actual(rows * outputs, NAN);
    const std::vector<float> no_bias(outputs, 0.0f);
    fp32.apply(a.data(), rows, expected.data(), pool, [&](size_t row, const ProductRow& product) {
      EXPECT_EQ(product.values, expected.data() + row * outputs);
    });
    std::vector<std::atomic<int>> finished(rows);
    // In int8 the epilogue turns the integer products into floats itself.
    int8.apply(a.data(), rows, nullptr, pool, [&](size_t row, const ProductRow& product) {
      ASSERT_EQ(product.values, nullptr);
      kernels::add_bias(actual.data() + row * outputs, product.int8, no_bias.data(), outputs);
      ++finished[row];
    });
    // Rows quantized ahead give the same products as rows the product
    // quantizes itself.
    QuantizedRows quantized(rows, inputs);
    for (size_t row = 0; row < rows; ++row) quantized.quantize(row, a.data() + row * inputs);
    std::vector<float> ahead(rows * outputs, NAN);
    int8.apply(quantized, rows, pool, [&](size_t row, const ProductRow& product) {
      kernels::add_bias(ahead.data() + row * outputs, product.int8, no_bias.data(), outputs);
    });
    EXPECT_EQ(ahead, actual);
    for (size_t row = 0; row < rows; ++row) {
      EXPECT_EQ(finished[row].load(), 1) << "row " << row;
      double dot = 0, ee = 0, aa = 0;
      for (size_t j = 0; j < outputs; ++j) {
        const double e = expected[row * outputs + j], x = actual[row * outputs + j];
        dot += e * x;
        ee += e * e;
        aa += x * x;
      }
      if (row == 0) {
        EXPECT_EQ(aa, 0.0);
        continue;
      }
      EXPECT_GE(dot / std::sqrt(ee * aa), 0.995) << "row " << row;
    }
  }
}

}  // namespace
}  // namespace dravik::embeddings
