/*
 * Tests every kernel set the processor supports against scalar references computed in double. It
 * covers layer norms, bias and GELU epilogues (including those that dequantize int8 products), row
 * quantization and attention heads. Lengths run over LENGTHS so that both the full-vector and tail
 * paths of each width are exercised. Separate tests cover attention on rows that a few keys
 * dominate, bfloat16 attention on matrix tiles, normalize and ThreadPool. Fixed seeds make each
 * failure repeat.
 */
#include "dravik/embeddings/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "dravik/embeddings/kernel_sets.h"
#include "dravik/embeddings/thread_pool.h"

namespace dravik::embeddings {
namespace {

using kernels::Dequantization;
using kernels::KernelSet;
using kernels::RowQuantization;

// Row lengths around the vector widths (4, 8, 16), the test model's width
// and its inner width plus a tail.
const size_t LENGTHS[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 384, 1543};

// Normal values with mean 0 and standard deviation spread.
std::vector<float> random_row(size_t n, std::mt19937& random, float spread = 3.0f) {
  std::normal_distribution<float> normal(0.0f, spread);
  std::vector<float> row(n);
  for (float& v : row) v = normal(random);
  return row;
}

// The scalar references, in double.
std::vector<double> reference_layer_norm(std::vector<double> x, const std::vector<float>& gamma,
                                         const std::vector<float>& beta, double eps) {
  // The reference uses the population variance (it divides by n) and adds eps inside the square
  // root.
  double mean = 0, square = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  for (double v : x) square += (v - mean) * (v - mean);
  const double inv_std = 1 / std::sqrt(square / static_cast<double>(x.size()) + eps);
  for (size_t i = 0; i < x.size(); ++i) x[i] = (x[i] - mean) * inv_std * gamma[i] + beta[i];
  return x;
}

// The exact erf form of GELU, which the kernels must match within 2e-6 for plain rows.
double reference_gelu(double x) { return 0.5 * x * (1 + std::erf(x / std::sqrt(2.0))); }

std::vector<double> reference_softmax(const std::vector<float>& x) {
  // Subtracting the largest score makes the largest term exp(0) = 1, so no exponential overflows.
  const double top = *std::max_element(x.begin(), x.end());
  std::vector<double> out(x.size());
  double sum = 0;
  for (size_t i = 0; i < x.size(); ++i) sum += out[i] = std::exp(x[i] - top);
  for (double& v : out) v /= sum;
  return out;
}

// An int8 product row of random integers, with its dequantization.
struct ProductFixture {
  std::vector<std::int32_t> dot;
  std::vector<float> scales, sums;
  Dequantization dequantization() const {
    return {
        .dot = dot.data(), .row = {-1.5f, 0.012f}, .scales = scales.data(), .sums = sums.data()};
  }
  // The float each output j should come to: for dot 1000, sums 10 and scale 0.01 it gives 0.01 *
  // (12 - 15) = -0.03.
  double value(size_t j) const {
    return double{scales[j]} * (0.012 * dot[j] + -1.5 * double{sums[j]});
  }
};

ProductFixture product_fixture(size_t n, std::mt19937& random) {
  // With these ranges a value reaches at most about 0.02 * (480 + 900) = 27.6 in size.
  std::uniform_int_distribution<std::int32_t> dots(-40000, 40000), sums(-600, 600);
  std::uniform_real_distribution<float> scales(0.001f, 0.02f);
  ProductFixture f;
  for (size_t j = 0; j < n; ++j) {
    f.dot.push_back(dots(random));
    f.sums.push_back(static_cast<float>(sums(random)));
    f.scales.push_back(scales(random));
  }
  return f;
}

void expect_near_row(const std::vector<float>& actual, const std::vector<double>& expected,
                     double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    // The tolerance is absolute while |expected| is 1 or less and relative beyond that: 2e-5
    // against an expected 50 allows 1e-3.
    ASSERT_NEAR(actual[i], expected[i], tolerance * std::max(1.0, std::abs(expected[i])))
        << "element " << i;
  }
}

class KernelSets : public ::testing::TestWithParam<const KernelSet*> {};

TEST_P(KernelSets, RowKernelsMatchTheScalarReference) {
  const KernelSet& set = *GetParam();
  std::mt19937 random(11);
  for (size_t n : LENGTHS) {
    SCOPED_TRACE(n);
    const auto x = random_row(n, random), delta = random_row(n, random);
    const auto bias = random_row(n, random, 0.5f), gamma = random_row(n, random, 1.0f),
               beta = random_row(n, random, 0.5f);
    const ProductFixture product = product_fixture(n, random);
    std::vector<double> sum(n), with_product(n), with_bias(n);
    for (size_t i = 0; i < n; ++i) {
      // residual_layer_norm normalizes x + delta + bias, so its reference is built from this sum.
      sum[i] = double{x[i]} + delta[i] + bias[i];
      with_product[i] = double{x[i]} + product.value(i) + bias[i];
      with_bias[i] = product.value(i) + bias[i];
    }

    // Every kernel works in place, so row is reset to x before each one that reads it.
    auto row = x;
    set.layer_norm(row.data(), gamma.data(), beta.data(), n, 1e-5f);
    expect_near_row(row, reference_layer_norm({x.begin(), x.end()}, gamma, beta, 1e-5), 2e-5);
    row = x;
    set.residual_layer_norm(row.data(), delta.data(), bias.data(), gamma.data(), beta.data(), n,
                            1e-5f);
    expect_near_row(row, reference_layer_norm(sum, gamma, beta, 1e-5), 2e-5);
    row = x;
    set.dequantize_residual_layer_norm(row.data(), product.dequantization(), bias.data(),
                                       gamma.data(), beta.data(), n, 1e-5f);
    expect_near_row(row, reference_layer_norm(with_product, gamma, beta, 1e-5), 2e-5);

    row = x;
    set.add_bias(row.data(), bias.data(), n);
    std::vector<double> expected(n);
    for (size_t i = 0; i < n; ++i) expected[i] = double{x[i]} + bias[i];
    expect_near_row(row, expected, 1e-6);
    // The expected row is product + bias, even though row still holds x + bias, so this kernel
    // must overwrite row rather than add to it.
    set.dequantize_add_bias(row.data(), product.dequantization(), bias.data(), n);
    expect_near_row(row, with_bias, 1e-5);

    row = x;
    set.add_bias_gelu(row.data(), bias.data(), n);
    for (size_t i = 0; i < n; ++i) expected[i] = reference_gelu(double{x[i]} + bias[i]);
    expect_near_row(row, expected, 2e-6);
    // Likewise, the old contents of row must not reach the result: the expected row is
    // GELU(product + bias).
    set.dequantize_add_bias_gelu(row.data(), product.dequantization(), bias.data(), n);
    for (size_t i = 0; i < n; ++i) expected[i] = reference_gelu(with_bias[i]);
    expect_near_row(row, expected, 1e-5);
    // Fused with the quantization of the next product's input, on a GELU
    // of 8-bit accuracy: the range of the exact row, and each level at most
    // one from that row's own.
    std::vector<std::uint8_t> fused(n), apart(n);
    std::vector<float> room(n);
    const RowQuantization fused_range = set.dequantize_add_bias_gelu_quantize(
        fused.data(), room.data(), product.dequantization(), bias.data(), n);
    // row now holds the exact dequantize_add_bias_gelu output, so quantizing it separately gives
    // the levels that the fused kernel should reach.
    const RowQuantization apart_range = set.quantize_row(row.data(), apart.data(), n);
    double largest_input = 0;
    for (double v : with_bias) largest_input = std::max(largest_input, std::abs(v));
    // The allowance grows with the largest GELU input: for an input of 27 it is 4e-5 + 2.16e-4 =
    // 2.56e-4.
    const double gelu_error = 4e-5 + 8e-6 * largest_input;
    EXPECT_NEAR(fused_range.low, apart_range.low, gelu_error);
    // 255 steps span the whole range of the row, and both of its ends can move, hence twice the
    // error.
    EXPECT_NEAR(255 * fused_range.step, 255 * apart_range.step, 2 * gelu_error);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_LE(std::abs(int{fused[i]} - int{apart[i]}), 1) << "element " << i;
    }
  }
}

TEST_P(KernelSets, QuantizedRowsKeepEveryElementWithinHalfAStep) {
  const KernelSet& set = *GetParam();
  std::mt19937 random(5);
  for (size_t n : LENGTHS) {
    // Four shapes per length: random values, one outlier of 40 among 0.25s, strictly falling
    // negatives, and a constant row.
    std::vector<float> wave = random_row(n, random), outlier(n, 0.25f), negative(n),
                       constant(n, 3.5f);
    outlier[n / 3] = 40.0f;
    for (size_t i = 0; i < n; ++i) negative[i] = -1.0f - 0.1f * static_cast<float>(i);
    for (const auto* row : {&wave, &outlier, &negative, &constant}) {
      SCOPED_TRACE(n);
      std::vector<std::uint8_t> q(n + 1, 0xAB);  // one byte past the row, never written
      const RowQuantization range = set.quantize_row(row->data(), q.data(), n);
      const auto [low, high] = std::minmax_element(row->begin(), row->end());
      // low must be the exact minimum, and step must be the range split into 255 levels.
      EXPECT_EQ(range.low, *low);
      EXPECT_FLOAT_EQ(range.step, (*high - *low) / 255.0f);
      EXPECT_EQ(q[n], 0xAB);
      for (size_t i = 0; i < n; ++i) {
        // Each level must rebuild its element within half a step, with a little relative slack for
        // float rounding.
        ASSERT_NEAR(range.low + range.step * q[i], (*row)[i],
                    range.step / 2 + 1e-6 * std::max(1.0f, std::abs((*row)[i])))
            << i;
      }
      // A constant row, and any row of length 1, has step zero, so every level rebuilds the same
      // value and the choice of level is not checked.
      if (*low == *high) continue;
      // The minimum must map to level 0 and the maximum to level 255.
      EXPECT_EQ(q[low - row->begin()], 0);
      EXPECT_EQ(q[high - row->begin()], 255);
    }
  }
}

// Runs `attention` on every head of random texts against the scores and
// softmax in double: head widths on and off the vector widths and past four
// result tiles (80); texts shorter and longer than a step of query rows and
// than one tile of keys. Queries and keys `spread` times wider than values
// make rows that a few keys dominate, whose other weights fall far below
// the normal range of floats.
void expect_attention_near_reference(kernels::AttentionHead attention, double tolerance,
                                     float spread = 1.0f) {
  std::mt19937 random(9);
  for (size_t d : {4, 12, 32, 64, 80}) {
    for (size_t length : {1, 2, 5, 17, 40, 70}) {
      SCOPED_TRACE(testing::Message() << "d " << d << " length " << length);
      // Each token's row holds all heads' queries, then all keys, then all values, so with d 4 the
      // stride is 3 * 8 = 24.
      const size_t heads = 2, h = heads * d, stride = 3 * h;
      auto qkv = random_row(length * stride, random, 1.0f);
      // Positions below 2h in each row are queries and keys, so only they are widened by spread.
      for (size_t i = 0; i < length * stride; ++i) qkv[i] *= i % stride < 2 * h ? spread : 1.0f;
      const float scale = 1.0f / std::sqrt(static_cast<float>(d));
      // NAN marks every context element, so an element the kernel never writes fails the
      // comparison.
      std::vector<float> context(length * h, NAN);
      for (size_t head = 0; head < heads; ++head) {
        const float* q = qkv.data() + head * d;
        attention(q, q + h, q + 2 * h, stride, length, d, scale, context.data() + head * d, h);
        for (size_t i = 0; i < length; ++i) {
          std::vector<float> scores(length);
          for (size_t j = 0; j < length; ++j) {
            double dot = 0;
            for (size_t c = 0; c < d; ++c) dot += double{q[i * stride + c]} * q[j * stride + h + c];
            // Scores are rounded to float before the softmax, as the kernel's own scores are.
            scores[j] = static_cast<float>(dot * scale);
          }
          const auto p = reference_softmax(scores);
          for (size_t c = 0; c < d; ++c) {
            double expected = 0;
            for (size_t j = 0; j < length; ++j) expected += p[j] * q[j * stride + 2 * h + c];
            ASSERT_NEAR(context[i * h + head * d + c], expected, tolerance) << i << " " << c;
          }
        }
      }
    }
  }
}

TEST_P(KernelSets, AttentionHeadMatchesTheScoreMatrixItNeverHolds) {
  expect_attention_near_reference(GetParam()->attention_head, 1e-5);
}

TEST(Kernels, AttentionThatAFewKeysDominateStaysExact) {
  // Spread 8 makes each query-key dot product up to 64 times larger, and only the free-standing
  // kernels::attention_head is run this way, with a looser 1e-4 tolerance.
  expect_attention_near_reference(kernels::attention_head, 1e-4, 8.0f);
}

// One instance per supported set, each named after its set.
INSTANTIATE_TEST_SUITE_P(, KernelSets, ::testing::ValuesIn(kernels::supported_kernel_sets()),
                         [](const auto& info) { return std::string(info.param->name); });

TEST(Kernels, EveryProcessorRunsTheBaselineSetAndTheWidestComesFirst) {
  const auto sets = kernels::supported_kernel_sets();
  ASSERT_FALSE(sets.empty());
  // The list ends with the baseline "sse2", and widths must strictly fall, so the widest set comes
  // first.
  EXPECT_STREQ(sets.back()->name, "sse2");
  for (size_t i = 1; i < sets.size(); ++i) EXPECT_GT(sets[i - 1]->width, sets[i]->width);
}

// The tile attention on float rows: each head's queries, keys and values
// put in its rows, last row first, so a row written past its d values would
// spoil the one after it.
void attention_on_tile_rows(const float* q, const float* k, const float* v, size_t stride,
                            size_t length, size_t d, float scale, float* context,
                            size_t context_stride) {
  // One buffer of 16-bit values: all queries, then all keys, then all values, each length * d
  // long.
  std::vector<std::uint16_t> rows(3 * length * d);
  // `i-- > 0` walks from length-1 down to 0.
  for (size_t i = length; i-- > 0;) {
    kernels::to_tile_rows(q + i * stride, d, d, d, scale, rows.data() + i * d, 0);
    kernels::to_tile_rows(k + i * stride, d, d, 0, scale, rows.data() + (length + i) * d, 0);
    kernels::to_tile_rows(v + i * stride, d, d, 0, scale, rows.data() + (2 * length + i) * d, 0);
  }
  // The key and value blocks start length * d and 2 * length * d values into the buffer.
  kernels::attention_head_tiles(rows.data(), rows.data() + length * d, rows.data() + 2 * length * d,
                                length, d, context, context_stride);
}

// bfloat16 keeps 8 significant bits: a query, key, value or weight is off
// by up to 2^-8 of itself, about 0.016 for the largest values here (about 4).
TEST(Kernels, Bf16AttentionOnMatrixTilesStaysWithinBf16Rounding) {
  if (!kernels::attention_on_tiles()) GTEST_SKIP() << "no bfloat16 matrix tiles on this processor";
  expect_attention_near_reference(attention_on_tile_rows, 2e-2);
}

TEST(Kernels, NormalizeGivesUnitLengthAndLeavesZerosAlone) {
  std::vector<float> row(37);
  for (size_t i = 0; i < row.size(); ++i) row[i] = std::sin(static_cast<float>(i)) * 3;
  kernels::normalize(row.data(), row.size());
  double length = 0;
  for (float v : row) length += double{v} * v;
  // The sum of squares is taken in double, so 1e-6 measures the kernel rather than this sum.
  EXPECT_NEAR(length, 1.0, 1e-6);
  std::vector<float> zeros(5, 0.0f);
  kernels::normalize(zeros.data(), zeros.size());  // no division by zero
  EXPECT_EQ(zeros, std::vector<float>(5, 0.0f));
}

TEST(ThreadPool, RunsEveryIndexOnceAndPassesOnTheFirstFailure) {
  for (int threads : {1, 3, 8}) {
    ThreadPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (size_t count : {0u, 1u, 5u, 1000u}) {
      // Atomic counters, because indexes run on several threads at once.
      std::vector<std::atomic<int>> seen(count);
      // Counts include 0, and 1000 is far more than the threads, so each index must run exactly
      // once however the work is split.
      pool.parallel_for(count, 7, [&](size_t i) { ++seen[i]; });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i].load(), 1) << i;
    }
    EXPECT_THROW(pool.parallel_for(100, 1,
                                   [](size_t i) {
                                     // Only index 42 fails, and the exception must come back out
                                     // of parallel_for as std::runtime_error.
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
