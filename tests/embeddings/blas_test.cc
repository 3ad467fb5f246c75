#include "dravik/embeddings/blas.h"

#include <gtest/gtest.h>

namespace dravik::embeddings {
namespace {

// Debian's OpenBLAS falls back to its oldest kernels on processors it does
// not know; opening it through blas.h must pick the ones this processor runs.
TEST(Blas, UsesKernelsForThisProcessor) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
  EXPECT_NE(blas::core_name(), "Prescott");
  float a[] = {1, 2, 3, 4, 5, 6};  // 2 x 3
  float b[] = {1, 0, 1};
  float y[] = {0, 0};
  blas::sgemv(blas::Transpose::no, 2, 3, 1.0f, a, 3, b, 0.0f, y);
  EXPECT_EQ(y[0], 4.0f);
  EXPECT_EQ(y[1], 10.0f);
}

}  // namespace
}  // namespace dravik::embeddings
