// Expected values are what CPython 3.11 prints for the same input.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "dravik/base/text.h"

namespace dravik::text {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Equal bit patterns: tells 0.0 from -0.0.
::testing::AssertionResult SameDouble(double actual, double expected) {
  // With ==, -0.0 would equal 0.0 and a NaN would equal nothing; comparing the 64-bit patterns
  // avoids both, and float_repr in the failure message keeps the sign of zero visible.
  if (std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << float_repr(actual) << " != " << float_repr(expected);
}

// parse_int returns nullopt instead of throwing wherever the rows expect no value. Shown rules:
// one underscore only between digits, whitespace stripped around the number but none allowed after
// the sign, no base prefix, digits from other scripts and full-width digits accepted, superscript
// two refused, and anything past the int64 range refused rather than widened.
TEST(ParseIntTest, FollowsPythonInt) {
  struct Case {
    std::string s;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"  -1_000 ", -1000},
      {"42", 42},
      {"-0", 0},
      {"+7", 7},
      {"007", 7},
      {"0_7", 7},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"1 2", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
      {"12a", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"٣", 3},
      {"١٢_٣", 123},
      {"１２", 12},
      {" \xe3\x80\x80 42\xe2\x80\xa8", 42},
      {"5\x1c", std::nullopt},
      {"\x1c"
       "5",
       std::nullopt},
      {"\t\n\x0b\x0c\r 9 \r\n", 9},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"²", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_int(c.s), c.value) << c.s;
}

// Underscores follow the integer rules, exponent included (1e1_0 is 1e10). Overflow gives an
// infinity and underflow a zero, both with the input's sign, instead of failing, and the 400-digit
// rows check the same through long mantissas rather than exponents; 2.4703282292062328e-324 rounds
// up to 5e-324, not to zero.
TEST(ParseFloatTest, FollowsPythonFloat) {
  struct Case {
    std::string s;
    std::optional<double> value;
  };
  const Case cases[] = {
      {" 1.5 ", 1.5},
      {"1_000.5", 1000.5},
      {"1e5", 100000.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-0", -0.0},
      {"+.5e-3", 0.0005},
      {"1E+2", 100.0},
      {"1e1_0", 10000000000.0},
      {"١.٥", 1.5},
      {"\xe3\x80\x80"
       "1.5",
       1.5},
      {"0.1", 0.1},
      {"2.675", 2.675},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e-0000000000000000000000400", 0.0},
      {"4.9e-324", 5e-324},
      {"2.4703282292062328e-324", 5e-324},
      {"", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1_e5", std::nullopt},
      {"1e_5", std::nullopt},
      {"1_.5", std::nullopt},
      {"1._5", std::nullopt},
      {"1__0.0", std::nullopt},
      {"_1.0", std::nullopt},
      {"1.5_", std::nullopt},
      {"0x1p3", std::nullopt},
      {"1.5\x1c", std::nullopt},
      {"- 1", std::nullopt},
      {"nan(1)", std::nullopt},
      {"inf_", std::nullopt},
      {"in f", std::nullopt},
      {"infinit", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e5.0", std::nullopt},
      {"++1", std::nullopt},
      {"  -InFiNiTy ", -kInf},
      {"+inf", kInf},
      {"0." + std::string(400, '0') + "1", 0.0},
      {"1" + std::string(400, '0'), kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    const std::optional<double> parsed = parse_float(c.s);
    // ASSERT rather than EXPECT: if only one side held a value, dereferencing c.value below would
    // be invalid.
    ASSERT_EQ(parsed.has_value(), c.value.has_value());
    if (parsed) {
      EXPECT_TRUE(SameDouble(*parsed, *c.value));
    }
  }
  // NaN is checked with isnan rather than SameDouble, so no particular NaN bit pattern is
  // required; letter case and a sign are accepted.
  EXPECT_TRUE(std::isnan(*parse_float(" nAn")));
  EXPECT_TRUE(std::isnan(*parse_float("-NAN")));
}

// Positional form holds up to 9999999999999998.0 and down to 0.0001; from 1e+16 up and from 1e-05
// down the exponent form is used, with a sign and at least two exponent digits.
TEST(FloatReprTest, MatchesPythonRepr) {
  struct Case {
    double x;
    std::string repr;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.3333333333333333, "0.3333333333333333"},
      {0.30000000000000004, "0.30000000000000004"},
      {100.0, "100.0"},
      {1234.5, "1234.5"},
      {1000000000000000.0, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e+16, "1e+16"},
      {1.2345678901234568e+16, "1.2345678901234568e+16"},
      {1.2345678901234568e+17, "1.2345678901234568e+17"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e+22, "1e+22"},
      {1e+100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {1e-05, "1e-05"},
      {1.5e-07, "1.5e-07"},
      {-1e-10, "-1e-10"},
      {5e-324, "5e-324"},
      {1.7976931348623157e+308, "1.7976931348623157e+308"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(float_repr(c.x), c.repr);
}

TEST(FloatReprTest, RoundTripsThroughParseFloat) {
  // A fixed seed gives the same 20000 patterns on every run, so a failure reproduces; random bits
  // reach subnormals and extreme exponents that decimal literals in the table rarely do.
  std::mt19937_64 random(20261214);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::bit_cast<double>(random());
    // Only finite values must round-trip bit for bit; infinities and NaNs are skipped.
    if (!std::isfinite(x)) continue;
    // value() throws if parse_float refuses what float_repr wrote, which gtest reports as a
    // failure of this test.
    ASSERT_TRUE(SameDouble(parse_float(float_repr(x)).value(), x)) << float_repr(x);
  }
}

// round_to works on the double's exact binary value with ties to even: 2.675 is stored just below
// 2.675 and gives 2.67, exact 0.125 ties down to 0.12 and 0.375 up to 0.38. Negative ndigits round
// to tens and beyond (25.0 gives 20.0, 35.0 gives 40.0); ndigits far above the precision return x
// unchanged, and far below it give a zero with x's sign.
TEST(RoundToTest, MatchesPythonRound) {
  struct Case {
    double x;
    int ndigits;
    double rounded;
  };
  const Case cases[] = {
      {2.675, 2, 2.67},
      {0.125, 2, 0.12},
      {0.375, 2, 0.38},
      {0.5, 0, 0.0},
      {1.5, 0, 2.0},
      {2.5, 0, 2.0},
      {-2.5, 0, -2.0},
      {1.25, 1, 1.2},
      {1.35, 1, 1.4},
      {1.45, 1, 1.4},
      {0.05, 1, 0.1},
      {-0.001, 2, -0.0},
      {25.4, -1, 30.0},
      {15.0, -1, 20.0},
      {25.0, -1, 20.0},
      {35.0, -1, 40.0},
      {1234.5678, -2, 1200.0},
      {950.0, -3, 1000.0},
      {1e+300, -299, 1e+300},
      {5e-324, 323, 0.0},
      {5e-324, 400, 5e-324},
      {123.456, -400, 0.0},
      {-123.456, -400, -0.0},
      {0.30000000000000004, 1, 0.3},
      {1e+22, -22, 1e+22},
      {0.9999999999999999, 15, 1.0},
      {3.14159, 3, 3.142},
      {-3.14159, 3, -3.142},
      {1.7976931348623157e+308, -300, 1.79769313e+308},
      {0.1, 20, 0.1},
      {123.0, 5, 123.0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameDouble(round_to(c.x, c.ndigits), c.rounded))
        << "round(" << float_repr(c.x) << ", " << c.ndigits << ")";
  }
}

TEST(RoundToTest, SpecialValuesAndOverflow) {
  // NaN and infinities come back unchanged.
  EXPECT_TRUE(std::isnan(round_to(std::numeric_limits<double>::quiet_NaN(), 1)));
  EXPECT_EQ(round_to(-kInf, 1), -kInf);
  // Python raises OverflowError here.
  EXPECT_EQ(round_to(std::numeric_limits<double>::max(), -308), kInf);
  // The largest double rounded to a multiple of 10^308 is 2e308, which does not fit, so the result
  // is an infinity with the input's sign.
  EXPECT_EQ(round_to(-std::numeric_limits<double>::max(), -308), -kInf);
}

}  // namespace
}  // namespace dravik::text
