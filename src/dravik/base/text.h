// Text rules that match the Python semantics dravik's formats were defined in.
//
// Strings are UTF-8 in std::string; a "character" is a Unicode code point.
// Functions that take bytes of unknown encoding say so; the others read
// invalid UTF-8 with replacement decoding. All functions are pure and
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::text {

// --- UTF-8 ---------------------------------------------------------------
// True when `bytes` is strict UTF-8 (no surrogates, no overlongs, <= U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// Decodes `bytes` replacing each maximal invalid subpart by U+FFFD
// (Python's bytes.decode("utf-8", "replace")).
std::string decode_utf8_replace(std::string_view bytes);
// Code points of `utf8`, decoded with replacement.
std::u32string code_points(std::string_view utf8);
// Encoding: a surrogate or a value above U+10FFFF is written as U+FFFD.
std::string to_utf8(std::u32string_view cps);
void append_utf8(std::string& out, char32_t cp);
// Number of code points (with replacement decoding).
size_t length(std::string_view utf8);
// Python s[start:stop] over code points; negative indexes count from the end.
std::string slice(std::string_view utf8, std::int64_t start,
                  std::optional<std::int64_t> stop = std::nullopt);

// --- Python str methods --------------------------------------------------
// Character properties come from ICU; code points it knows from a newer
// Unicode version than Python's may be printable or identifier characters
// here while Python still treats them as unassigned.
// str.isspace() for one code point.
bool is_space(char32_t cp);
// str.strip() / lstrip() / rstrip() with no argument (Unicode white space).
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
// str.split() with no argument: runs of white space separate, no empty parts.
std::vector<std::string> split(std::string_view s);
// str.splitlines(keepends): breaks at \n, \r, \r\n, \v, \f, \x1c, \x1d, \x1e,
// U+0085, U+2028, U+2029.
std::vector<std::string> splitlines(std::string_view s, bool keepends = false);
// str.lower(): full Unicode lower-casing ("İ" becomes "i̇").
std::string lower(std::string_view s);
// bytes.lower(): ASCII letters lower-cased, every other byte as it is (for
// protocol tokens such as header names, and for code identifiers).
std::string ascii_lower(std::string_view s);
// str.isprintable() for one code point.
bool is_printable(char32_t cp);
// str.isidentifier().
bool is_identifier(std::string_view s);
// True when `s` starts/ends with `affix` (byte comparison).
bool starts_with(std::string_view s, std::string_view affix);
bool ends_with(std::string_view s, std::string_view affix);

// PurePosixPath(path).suffix: the last "/"-separated component's text from
// its last "." to the end, or nullopt when that dot is the component's first
// or last character or there is none ("a/b.tar.gz" → ".gz", ".py" → none).
std::optional<std::string_view> path_suffix(std::string_view path);

// repr() of a str: single quotes, or double quotes when the text holds a
// single quote and no double quote; backslash escapes for the quote, the
// backslash, \t \n \r, and \xNN / \uNNNN / \UNNNNNNNN for non-printables.
std::string quoted(std::string_view s);

// --- numbers -------------------------------------------------------------
// int(s) for base 10: surrounding white space, a sign and "_" between digits
// allowed; like Python, any Unicode decimal digit counts ("٣" is 3). nullopt
// when `s` is not an integer or does not fit in int64.
std::optional<std::int64_t> parse_int(std::string_view s);
// float(s): decimal literals (with "_" between digits), "inf", "infinity",
// "nan" (any case, optional sign), surrounding white space. Out-of-range
// literals give an infinity or zero, as in Python. nullopt otherwise.
std::optional<double> parse_float(std::string_view s);
// repr() of a float: shortest round-trip digits, always with ".0" or an
// exponent, "inf"/"-inf"/"nan" for the specials.
std::string float_repr(double x);
// round(x, ndigits) with Python's correctly rounded half-even result: the
// exact binary value is rounded, so round(2.675, 2) is 2.67. Where Python
// raises OverflowError (a result beyond the double range) this returns an
// infinity of x's sign.
double round_to(double x, int ndigits);

}  // namespace dravik::text
