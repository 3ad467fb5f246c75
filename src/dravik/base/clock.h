// Wall-clock times as dravik stores and prints them.
//
// A Timestamp is a UTC instant with microsecond precision. isoformat() is
// Python's datetime.isoformat() of an aware UTC datetime.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

namespace clock {

Timestamp now();

// "2026-12-14T08:11:57.123456+00:00"; the fraction only when non-zero.
std::string isoformat(Timestamp t);
// datetime.fromisoformat() for the forms isoformat() writes, plus a "Z"
// suffix, other UTC offsets (converted to UTC) and no offset (taken as UTC):
// "YYYY-MM-DD{T| }HH:MM[:SS[.f...]][Z|{+|-}HH:MM[:SS[.ffffff]]]", fraction
// digits past the sixth dropped. nullopt when the text is not such a time or
// the instant falls outside the years 1 to 9999.
std::optional<Timestamp> parse_iso(std::string_view text);
// Seconds since the Unix epoch, as Python's datetime.timestamp().
double epoch_seconds(Timestamp t);
// datetime.fromtimestamp(seconds, timezone.utc): the fraction is rounded half
// to even to microseconds. Throws ValueError when `seconds` is not finite or
// the time falls outside the years 1 to 9999.
Timestamp from_epoch_seconds(double seconds);

}  // namespace clock
}  // namespace dravik
