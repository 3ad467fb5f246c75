// Python int(), float(), float repr() and round() for decimal text.
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "dravik/base/text.h"

namespace dravik::text {
namespace {

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Python's preparation of number text: non-ASCII white space becomes ' ',
// non-ASCII decimal digits become their ASCII digit, then ASCII white space
// is stripped from both ends. nullopt when another non-ASCII character occurs.
std::optional<std::string> ascii_number_text(std::string_view s) {
  std::string ascii;
  for (char32_t cp : code_points(s)) {
    const auto c = static_cast<UChar32>(cp);
    if (cp < 0x7F) {
      ascii += static_cast<char>(cp);
    } else if (is_space(cp)) {
      ascii += ' ';
    } else if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
      ascii += static_cast<char>('0' + u_charDigitValue(c));
    } else {
      return std::nullopt;
    }
  }
  const auto first = std::find_if_not(ascii.begin(), ascii.end(), is_ascii_space);
  const auto last = std::find_if_not(ascii.rbegin(), ascii.rend(), is_ascii_space).base();
  if (first >= last) return std::string();
  return std::string(first, last);
}

// Consumes digits with single "_" between two digits from the front of
// `text`, appending them to `digits`. False when `text` starts with no digit.
bool take_digit_part(std::string_view& text, std::string& digits) {
  if (text.empty() || !is_digit(text.front())) return false;
  while (!text.empty()) {
    if (is_digit(text.front())) {
      digits += text.front();
      text.remove_prefix(1);
    } else if (text.front() == '_' && text.size() > 1 && is_digit(text[1])) {
      text.remove_prefix(1);
    } else {
      break;
    }
  }
  return true;
}

// Consumes an optional "+" or "-"; true for "-".
bool take_sign(std::string_view& text) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

bool equals_ignoring_case(std::string_view a, std::string_view lower_b) {
  return a.size() == lower_b.size() &&
         std::equal(a.begin(), a.end(), lower_b.begin(),
                    [](char x, char y) { return (x >= 'A' && x <= 'Z' ? x + 32 : x) == y; });
}

}  // namespace

std::optional<std::int64_t> parse_int(std::string_view s) {
  const std::optional<std::string> ascii = ascii_number_text(s);
  if (!ascii) return std::nullopt;
  std::string_view text = *ascii;
  const bool negative = take_sign(text);
  std::string digits;
  if (!take_digit_part(text, digits) || !text.empty()) return std::nullopt;

  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t value = 0;
  for (char d : digits) {
    const auto digit = static_cast<std::uint64_t>(d - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

std::optional<double> parse_float(std::string_view s) {
  const std::optional<std::string> ascii = ascii_number_text(s);
  if (!ascii) return std::nullopt;
  std::string_view text = *ascii;
  const double sign = take_sign(text) ? -1.0 : 1.0;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(text, "nan")) return sign * std::numeric_limits<double>::quiet_NaN();

  // [digits] ["." [digits]] with at least one digit, then [e [sign] digits].
  std::string int_digits, frac_digits, exp_digits;
  const bool has_int = take_digit_part(text, int_digits);
  bool has_frac = false;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    has_frac = take_digit_part(text, frac_digits);
  }
  if (!has_int && !has_frac) return std::nullopt;
  bool exp_negative = false;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    text.remove_prefix(1);
    exp_negative = take_sign(text);
    if (!take_digit_part(text, exp_digits)) return std::nullopt;
  }
  if (!text.empty()) return std::nullopt;
  exp_digits.erase(0, exp_digits.find_first_not_of('0'));
  if (exp_digits.empty()) exp_digits = "0";

  const std::string literal =
      int_digits + "." + frac_digits + "e" + (exp_negative ? "-" : "") + exp_digits;
  double value = 0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Only magnitudes far outside the double range fail, so the decimal
    // exponent of the first significant digit tells overflow from underflow.
    const std::string all = int_digits + frac_digits;
    const auto first = static_cast<std::int64_t>(all.find_first_not_of('0'));
    std::int64_t exponent = std::numeric_limits<std::int32_t>::max();  // kept when too long
    std::from_chars(exp_digits.data(), exp_digits.data() + exp_digits.size(), exponent);
    if (exp_negative) exponent = -exponent;
    const bool overflow = static_cast<std::int64_t>(int_digits.size()) - first + exponent > 0;
    value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != literal.data() + literal.size()) {
    return std::nullopt;
  }
  return sign * value;
}

std::string float_repr(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";

  // Shortest round-trip digits in the form "[-]d[.ddd]e[+-]XX".
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string_view sci(buf, result.ptr - buf);
  const size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits(mantissa.substr(0, 1));
  if (mantissa.size() > 2) digits += mantissa.substr(2);
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

  if (exponent < -4 || exponent >= 16) {
    out += digits.front();
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    return out + exp_text;
  }
  if (exponent < 0) return out + "0." + std::string(-exponent - 1, '0') + digits;
  const auto int_length = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= int_length) {
    return out + digits + std::string(int_length - digits.size(), '0') + ".0";
  }
  return out + digits.substr(0, int_length) + "." + digits.substr(int_length);
}

double round_to(double x, int ndigits) {
  // Limits beyond which every double is left alone or becomes zero.
  if (!std::isfinite(x) || ndigits > 323) return x;
  if (ndigits < -308) return 0.0 * x;

  // The exact decimal value of x: a double with binary exponent e has at
  // most 53 - e fractional binary digits, hence as many decimal ones.
  int binary_exponent = 0;
  std::frexp(x, &binary_exponent);
  const int exact_fraction = std::max(0, 53 - binary_exponent);
  if (ndigits >= exact_fraction) return x;
  char exact[1500];  // sign, 309 integer digits, point, up to 1126 fraction digits
  const auto written =
      std::to_chars(exact, exact + sizeof exact, x, std::chars_format::fixed, exact_fraction);
  std::string_view text(exact, written.ptr - exact);
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const size_t dot = std::min(text.find('.'), text.size());
  std::string digits(text);
  if (dot < digits.size()) digits.erase(dot, 1);

  // Keep the digits down to 10^-ndigits and round the rest half to even.
  const std::int64_t keep = static_cast<std::int64_t>(dot) + ndigits;
  std::string kept = keep > 0 ? digits.substr(0, keep) : std::string();
  if (keep >= 0) {
    const std::string_view rest = std::string_view(digits).substr(keep);
    const bool last_odd = !kept.empty() && (kept.back() - '0') % 2 == 1;
    const bool above_half = rest.substr(1).find_first_not_of('0') != std::string_view::npos;
    if (rest[0] > '5' || (rest[0] == '5' && (above_half || last_odd))) {
      size_t i = kept.size();
      while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
      if (i == 0)
        kept.insert(kept.begin(), '1');
      else
        ++kept[i - 1];
    }
  }

  const std::string rounded =
      (negative ? "-" : "") + (kept.empty() ? "0" : kept) + "e" + std::to_string(-ndigits);
  double value = 0;
  const auto parsed = std::from_chars(rounded.data(), rounded.data() + rounded.size(), value);
  if (parsed.ec == std::errc::result_out_of_range) {
    return std::copysign(std::numeric_limits<double>::infinity(), x);
  }
  return value;
}

}  // namespace dravik::text
