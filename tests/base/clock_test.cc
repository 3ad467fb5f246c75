// Expected values are what CPython 3.11's datetime prints for the same time.
#include "dravik/base/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dravik/base/error.h"

namespace dravik::clock {
namespace {

// Builds a Timestamp from microseconds since the epoch, the unit every case in this file uses.
Timestamp at(std::int64_t us) { return Timestamp(std::chrono::microseconds(us)); }

TEST(ClockTest, IsoformatAndEpochSeconds) {
  struct Case {
    std::int64_t us;  // since the epoch
    std::string iso;
    double seconds;
  };
  // Cases cover zero, one microsecond, a fraction always printed with six digits, a negative time
  // before the epoch, whole seconds where the fraction is left out, a leap day, and both ends of
  // the supported range.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00+00:00", 0.0},
      {1, "1970-01-01T00:00:00.000001+00:00", 1e-06},
      {123456, "1970-01-01T00:00:00.123456+00:00", 0.123456},
      {500000, "1970-01-01T00:00:00.500000+00:00", 0.5},
      {-1, "1969-12-31T23:59:59.999999+00:00", -1e-06},
      {1797062717123456, "2026-12-12T08:05:17.123456+00:00", 1797062717.123456},
      {1797062717000000, "2026-12-12T08:05:17+00:00", 1797062717.0},
      {-62135596800000000, "0001-01-01T00:00:00+00:00", -62135596800.0},
      {253402300799999999, "9999-12-31T23:59:59.999999+00:00", 253402300800.0},
      {951782400000000, "2000-02-29T00:00:00+00:00", 951782400.0},
  };
  // Each case is checked three ways: formatting, conversion to seconds, and parsing back. Together
  // these show isoformat and parse_iso are inverses on these values.
  for (const Case& c : cases) {
    EXPECT_EQ(isoformat(at(c.us)), c.iso);
    // This compares doubles exactly, so each expected value is the double the conversion yields.
    // The last microsecond of the range compares equal to a whole second because no double lies
    // closer to it.
    EXPECT_EQ(epoch_seconds(at(c.us)), c.seconds) << c.iso;
    EXPECT_EQ(parse_iso(c.iso), at(c.us)) << c.iso;
  }
}

TEST(ClockTest, ParseIsoConvertsOffsetsToUtc) {
  struct Case {
    std::string text;
    std::optional<std::string> utc;  // isoformat() of the parsed time in UTC
  };
  // Accepted: an offset, "Z", no offset (taken as UTC), a space for "T", and minutes without
  // seconds. Also accepted: offsets with seconds and fractions, and any number of fractional
  // digits, with digits beyond six truncated rather than rounded (.1234567891 gives .123456). For
  // example, 08:11:57.123 at +05:30 gives 02:41:57.123 UTC. Rejected: impossible dates, hour 24,
  // minute or second 60, a 24-hour offset, surrounding spaces, one-digit fields, lowercase "z",
  // year 0, trailing text, empty text, and results outside years 1 to 9999 once the offset is
  // applied.
  const Case cases[] = {
      {"2026-12-14T08:11:57.123456+00:00", "2026-12-14T08:11:57.123456+00:00"},
      {"2026-12-14T08:11:57+00:00", "2026-12-14T08:11:57+00:00"},
      {"2026-12-14T08:11:57Z", "2026-12-14T08:11:57+00:00"},
      {"2026-12-14T08:11:57", "2026-12-14T08:11:57+00:00"},
      {"2026-12-14 08:11:57", "2026-12-14T08:11:57+00:00"},
      {"2026-12-14T08:11:57.5+00:00", "2026-12-14T08:11:57.500000+00:00"},
      {"2026-12-14T08:11:57.123+05:30", "2026-12-14T02:41:57.123000+00:00"},
      {"2026-12-14T08:11:57-08:00", "2026-12-14T16:11:57+00:00"},
      {"2026-12-14T08:11:57.1234567891Z", "2026-12-14T08:11:57.123456+00:00"},
      {"2026-12-14T08:11+00:00", "2026-12-14T08:11:00+00:00"},
      {"2024-02-29T23:59:59.999999-23:59", "2024-03-01T23:58:59.999999+00:00"},
      {"2026-12-14T08:11:57+01:00:30", "2026-12-14T07:11:27+00:00"},
      {"2026-12-14T08:11:57-01:00:30.5", "2026-12-14T09:12:27.500000+00:00"},
      {"2026-12-14T08:11:57+23:59:59.999999", "2026-12-13T08:11:57.000001+00:00"},
      {"2026-12-14T08:11:57.123Z", "2026-12-14T08:11:57.123000+00:00"},
      {"2026-02-29T00:00:00", std::nullopt},
      {"2026-13-01T00:00:00", std::nullopt},
      {"2026-12-14T24:00:00", std::nullopt},
      {"2026-12-14T08:60:00", std::nullopt},
      {"2026-12-14T08:11:60", std::nullopt},
      {"2026-12-14T08:11:57+24:00", std::nullopt},
      {"2026-12-14T08:11:57 ", std::nullopt},
      {" 2026-12-14T08:11:57", std::nullopt},
      {"2026-1-14T08:11:57", std::nullopt},
      {"2026-12-14T8:11:57", std::nullopt},
      {"2026-12-14T08:11:57z", std::nullopt},
      {"0001-01-01T00:00:00+01:00", std::nullopt},
      {"9999-12-31T23:59:59-01:00", std::nullopt},
      {"0000-12-14T08:11:57", std::nullopt},
      {"2026-12-14T08:11:57+01:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Timestamp> t = parse_iso(c.text);
    // Comparing optional text makes a parse failure and a wrong time both show up as a mismatch,
    // labelled with the input.
    EXPECT_EQ(t ? std::optional(isoformat(*t)) : std::nullopt, c.utc) << c.text;
  }
}

TEST(ClockTest, FromEpochSecondsRoundsHalfEvenToMicroseconds) {
  struct Case {
    double seconds;
    std::string iso;
  };
  // Half-even rounding: 5e-07 s is half a microsecond and rounds to 0, 1.5e-06 rounds to 2, and
  // 2.5e-06 rounds to 2, the even neighbour. The value with fraction .9999 prints .999908 because
  // the nearest double at that size lies below it.
  const Case cases[] = {
      {0.0, "1970-01-01T00:00:00+00:00"},
      {1.5, "1970-01-01T00:00:01.500000+00:00"},
      {-1.5, "1969-12-31T23:59:58.500000+00:00"},
      {1797062717.1234565, "2026-12-12T08:05:17.123456+00:00"},
      {1797062717.9999995, "2026-12-12T08:05:18+00:00"},
      {5e-07, "1970-01-01T00:00:00+00:00"},
      {1.5e-06, "1970-01-01T00:00:00.000002+00:00"},
      {2.5e-06, "1970-01-01T00:00:00.000002+00:00"},
      {-5e-07, "1970-01-01T00:00:00+00:00"},
      {1e-07, "1970-01-01T00:00:00+00:00"},
      {1797062717.123456, "2026-12-12T08:05:17.123456+00:00"},
      {-62135596800.0, "0001-01-01T00:00:00+00:00"},
      {253402300799.9999, "9999-12-31T23:59:59.999908+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isoformat(from_epoch_seconds(c.seconds)), c.iso) << c.seconds;
  }
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // NaN, infinity, and values one second past either end of the range all throw ValueError.
  // -62135596801 is one second before the earliest time, and 253402300800 is the first second
  // after the latest.
  for (double bad : {kNan, kInf, -62135596801.0, 253402300800.0}) {
    EXPECT_THROW(from_epoch_seconds(bad), ValueError) << bad;
  }
}

TEST(ClockTest, NowRoundTripsThroughIsoformat) {
  // An exact round trip requires now() to carry no precision finer than a microsecond. The
  // 1.7e9-second bound fails a clock stuck near the epoch.
  const Timestamp t = now();
  EXPECT_EQ(parse_iso(isoformat(t)), t);
  EXPECT_GT(epoch_seconds(t), 1.7e9);
}

}  // namespace
}  // namespace dravik::clock
