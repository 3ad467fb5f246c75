/*
 * Converts between microsecond UTC timestamps, ISO 8601 text and Unix epoch seconds within the
 * years 1 to 9999. parse_iso reads the text through Reader, a cursor that consumes fixed-width
 * digit fields and clock times from the front of a string_view, and returns nullopt at the first
 * mismatch. isoformat always writes "+00:00" and omits a zero fraction. from_epoch_seconds throws
 * ValueError out of range, where parse_iso returns nullopt.
 */
#include "dravik/base/clock.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "dravik/base/error.h"

namespace dravik::clock {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Python's datetime covers the years 1 to 9999.
constexpr Timestamp kMin = std::chrono::sys_days(std::chrono::year(1) / 1 / 1);
// The last microsecond of 9999-12-31.
constexpr Timestamp kMax =
    std::chrono::sys_days(std::chrono::year(9999) / 12 / 31) + days(1) - microseconds(1);

// Reads fixed-width fields from the front of an ISO 8601 text.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool done() const { return rest_.empty(); }
  bool peek(char c) const { return !rest_.empty() && rest_.front() == c; }

  bool take(char c) {
    if (!peek(c)) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // Exactly `width` ASCII digits.
  std::optional<int> number(size_t width) {
    if (rest_.size() < width) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
      if (rest_[i] < '0' || rest_[i] > '9') return std::nullopt;
      value = value * 10 + (rest_[i] - '0');
    }
    rest_.remove_prefix(width);
    return value;
  }

  // "HH:MM[:SS[.f]]": the fraction has one or more digits, at most
  // `max_fraction_digits`, of which the first six count (Python drops the
  // rest).
  std::optional<microseconds> clock_time(size_t max_fraction_digits) {
    const auto h = number(2);
    if (!h || !take(':')) return std::nullopt;
    const auto m = number(2);
    // Hours run 0 to 23 and minutes and seconds 0 to 59, so a leap second of 60 is refused.
    // "12:30" with no seconds is accepted.
    if (!m || *h > 23 || *m > 59) return std::nullopt;
    microseconds time = hours(*h) + minutes(*m);
    if (!take(':')) return time;
    const auto s = number(2);
    if (!s || *s > 59) return std::nullopt;
    time += seconds(*s);
    if (!take('.')) return time;
    microseconds fraction(0);
    size_t count = 0;
    for (; !rest_.empty() && rest_.front() >= '0' && rest_.front() <= '9'; ++count) {
      // Digits past the sixth are consumed but ignored: ".1234567" gives 123456 µs.
      if (count < 6) fraction = fraction * 10 + microseconds(rest_.front() - '0');
      rest_.remove_prefix(1);
    }
    if (count == 0 || count > max_fraction_digits) return std::nullopt;
    // Scales short fractions to microseconds: ".5" accumulates to 5, then five multiplications by
    // ten give 500000.
    for (; count < 6; ++count) fraction *= 10;
    return time + fraction;
  }

 private:
  std::string_view rest_;
};

}  // namespace

// Truncates the system clock to whole microseconds.
Timestamp now() { return std::chrono::floor<microseconds>(std::chrono::system_clock::now()); }

std::string isoformat(Timestamp t) {
  // floor rather than a cast keeps the time of day non-negative before 1970. For example, 1.5 s
  // after the epoch prints "1970-01-01T00:00:01.500000+00:00".
  const auto day = std::chrono::floor<days>(t);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(t - day);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
                        unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                        int(time.minutes().count()), int(time.seconds().count()));
  if (const auto us = time.subseconds().count(); us != 0) {
    n += std::snprintf(buf + n, sizeof buf - n, ".%06d", int(us));
  }
  return std::string(buf, n) + "+00:00";
}

std::optional<Timestamp> parse_iso(std::string_view text) {
  Reader in(text);
  const auto y = in.number(4);
  if (!y || !in.take('-')) return std::nullopt;
  const auto m = in.number(2);
  if (!m || !in.take('-')) return std::nullopt;
  const auto d = in.number(2);
  // The date and the time may be separated by "T" or by a space.
  if (!d || !(in.take('T') || in.take(' '))) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*y), std::chrono::month(*m),
                                         std::chrono::day(*d)};
  const auto time = in.clock_time(SIZE_MAX);
  // Year 0 is refused here because chrono accepts it. date.ok() refuses impossible dates such as
  // the 30th of February.
  if (*y < 1 || !date.ok() || !time) return std::nullopt;

  // "Z", "+HH:MM[:SS[.ffffff]]", "-HH:MM[:SS[.ffffff]]" or nothing (UTC).
  microseconds offset(0);
  // No suffix means UTC. Otherwise a sign must follow, then an offset clock time with at most six
  // fraction digits.
  if (!in.take('Z') && !in.done()) {
    // The sign is peeked before either take, since take consumes it.
    const bool negative = in.peek('-');
    if (!in.take('+') && !in.take('-')) return std::nullopt;
    const auto magnitude = in.clock_time(6);
    if (!magnitude) return std::nullopt;
    offset = negative ? -*magnitude : *magnitude;
  }
  if (!in.done()) return std::nullopt;

  // The offset is subtracted, so "10:00+02:00" is 08:00 UTC. The range check comes afterwards,
  // which refuses "0001-01-01T00:00+01:00" because it falls before kMin.
  const Timestamp t = std::chrono::sys_days(date) + *time - offset;
  if (t < kMin || t > kMax) return std::nullopt;
  return t;
}

double epoch_seconds(Timestamp t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

Timestamp from_epoch_seconds(double seconds_since_epoch) {
  constexpr const char* kOutOfRange = "timestamp is out of the range of years 1 to 9999";
  if (!std::isfinite(seconds_since_epoch)) {
    throw ValueError("timestamp is not a finite number");
  }
  // As datetime.fromtimestamp(): the fraction rounded half to even to
  // microseconds.
  double whole = 0;
  // modf keeps the sign of the fraction, and nearbyint in the default rounding mode rounds half to
  // even. -1.25 gives whole -1 and -250000 µs, which the borrow below turns into -2 s plus 750000
  // µs. A fraction of 0.9999996 rounds to 1e6 and carries into whole.
  double us = std::nearbyint(std::modf(seconds_since_epoch, &whole) * 1e6);
  if (us >= 1e6) {
    us -= 1e6;
    whole += 1;
  } else if (us < 0) {
    us += 1e6;
    whole -= 1;
  }
  // Far beyond the year range; also keeps the conversion to integers defined.
  if (std::abs(whole) > 1e12) throw ValueError(kOutOfRange);
  const Timestamp t(seconds(static_cast<std::int64_t>(whole)) +
                    microseconds(static_cast<std::int64_t>(us)));
  if (t < kMin || t > kMax) throw ValueError(kOutOfRange);
  return t;
}

}  // namespace dravik::clock
