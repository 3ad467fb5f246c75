#include "dravik/embeddings/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "dravik/embeddings/thread_pool.h"

namespace dravik::embeddings {
namespace {

TEST(Kernels, ExpAndErfStayWithinTheirErrorBounds) {
  double worst_exp = 0, worst_erf = 0;
  for (float x = -87.0f; x <= 88.0f; x += 0.0137f) {
    worst_exp = std::max(worst_exp, std::abs(kernels::exp(x) / std::exp(double{x}) - 1));
  }
  for (float x = -6.0f; x <= 6.0f; x += 0.00071f) {
    worst_erf = std::max(worst_erf, std::abs(kernels::erf(x) - std::erf(double{x})));
  }
  EXPECT_LT(worst_exp, 2e-7);
  EXPECT_LT(worst_erf, 6e-7);
  EXPECT_EQ(kernels::exp(-1000.0f), kernels::exp(-87.33f));  // clamped, never NaN or negative
  EXPECT_GT(kernels::exp(-1000.0f), 0.0f);
}

TEST(Kernels, RowOperationsMatchTheirDefinitions) {
  // Rows longer than the reduction lanes, with a tail.
  std::vector<float> row(37);
  for (size_t i = 0; i < row.size(); ++i) row[i] = std::sin(static_cast<float>(i)) * 3;
  std::vector<float> soft = row;
  kernels::softmax(soft.data(), soft.size());
  double sum = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    sum += soft[i];
    EXPECT_NEAR(soft[i] / soft[0], std::exp(double{row[i]} - row[0]), 1e-5);
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);

  std::vector<float> gamma(row.size(), 2.0f), beta(row.size(), 0.5f);
  std::vector<float> norm = row;
  kernels::layer_norm(norm.data(), gamma.data(), beta.data(), norm.size(), 1e-12f);
  double mean = 0, square = 0;
  for (float v : norm) mean += (v - 0.5) / 2;
  mean /= norm.size();
  for (float v : norm) square += ((v - 0.5) / 2 - mean) * ((v - 0.5) / 2 - mean);
  EXPECT_NEAR(mean, 0.0, 1e-6);
  EXPECT_NEAR(square / norm.size(), 1.0, 1e-5);

  std::vector<float> zero(row.size(), 0.0f), gelu = row;
  kernels::add_bias_gelu(gelu.data(), zero.data(), gelu.size());
  for (size_t i = 0; i < row.size(); ++i) {
    double x = row[i];
    EXPECT_NEAR(gelu[i], 0.5 * x * (1 + std::erf(x / std::sqrt(2.0))), 1e-6);
  }

  std::vector<float> unit = row;
  kernels::normalize(unit.data(), unit.size());
  double length = 0;
  for (float v : unit) length += double{v} * v;
  EXPECT_NEAR(length, 1.0, 1e-6);
  std::vector<float> zeros(5, 0.0f);
  kernels::normalize(zeros.data(), zeros.size());  // no division by zero
  EXPECT_EQ(zeros, std::vector<float>(5, 0.0f));
}

TEST(Kernels, QuantizedRowsKeepEveryElementWithinHalfAStep) {
  std::vector<float> wave(37), outlier(33, 0.25f), negative(20), constant(20, 3.5f);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = std::sin(static_cast<float>(i)) * 3;
  outlier[5] = 40.0f;
  for (size_t i = 0; i < negative.size(); ++i) negative[i] = -1.0f - 0.1f * static_cast<float>(i);
  for (const auto* row : {&wave, &outlier, &negative, &constant}) {
    std::vector<std::uint8_t> q(row->size());
    auto range = kernels::quantize_row(row->data(), q.data(), row->size());
    const auto [low, high] = std::minmax_element(row->begin(), row->end());
    EXPECT_EQ(range.low, *low);
    for (size_t i = 0; i < row->size(); ++i) {
      EXPECT_NEAR(range.low + range.step * q[i], (*row)[i], range.step / 2 + 1e-6) << i;
    }
    if (*low == *high) continue;
    EXPECT_EQ(q[low - row->begin()], 0);
    EXPECT_EQ(q[high - row->begin()], 255);
  }

  // Back to float: the integer products of the quantized row with two int8
  // weight rows of their own scales give the float products of the
  // dequantized row with the dequantized weights.
  std::vector<std::uint8_t> q(wave.size());
  auto range = kernels::quantize_row(wave.data(), q.data(), wave.size());
  const float scales[2] = {0.5f, 0.01f};
  std::int32_t dots[2] = {0, 0};
  float sums[2] = {0, 0}, out[2], expected[2] = {0, 0};
  for (size_t j = 0; j < 2; ++j) {
    for (size_t i = 0; i < wave.size(); ++i) {
      const int w = static_cast<int>((i * 37 + j * 101) % 255) - 127;
      dots[j] += q[i] * w;
      sums[j] += static_cast<float>(w);
      expected[j] += (range.low + range.step * q[i]) * scales[j] * w;
    }
  }
  kernels::dequantize_row(dots, range, scales, sums, out, 2);
  for (size_t j = 0; j < 2; ++j) EXPECT_NEAR(out[j], expected[j], 1e-4 * std::abs(expected[j]));
}

TEST(ThreadPool, RunsEveryIndexOnceAndPassesOnTheFirstFailure) {
  for (int threads : {1, 3, 8}) {
    ThreadPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (size_t count : {0u, 1u, 5u, 1000u}) {
      std::vector<std::atomic<int>> seen(count);
      pool.parallel_for(count, 7, [&](size_t i) { ++seen[i]; });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i].load(), 1) << i;
    }
    EXPECT_THROW(pool.parallel_for(100, 1,
                                   [](size_t i) {
                                     if (i == 42) throw std::runtime_error("boom");
                                   }),
                 std::runtime_error);
    std::atomic<size_t> after = 0;
    pool.parallel_for(50, 1, [&](size_t) { ++after; });  // still usable
    EXPECT_EQ(after.load(), 50u);
  }
}

}  // namespace
}  // namespace dravik::embeddings
