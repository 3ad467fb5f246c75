/*
 * Parses tokenizer.json with nlohmann's DOM builder, swapping every floating-point literal for
 * reference_float()'s reading of its text, and offers typed field accessors that turn a missing or
 * mistyped field into a ValueError through fail(). Callers pass a component name that appears in
 * every message.
 */
#include "dravik/tokenizer/config_json.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "dravik/base/error.h"

namespace dravik::tokenizer {
namespace {

// Builds the document like nlohmann's own DOM parser, but replaces every
// floating-point number by reference_float() of its text.
class ReferenceDomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using json_sax_dom_parser::json_sax_dom_parser;
  // Json::sax_parse is given the parser's own type, so this method hides the base one and is the
  // one called for each float.
  bool number_float(double /*nearest*/, const std::string& text) {
    return json_sax_dom_parser::number_float(reference_float(text), text);
  }
};

std::string quoted_key(std::string_view key) { return "\"" + std::string(key) + "\""; }

}  // namespace

void fail(std::string_view component, std::string_view problem) {
  throw ValueError("tokenizer.json: " + std::string(component) + ": " + std::string(problem));
}

Json parse_config_json(std::string_view text, std::string_view name) {
  Json document;
  ReferenceDomParser parser(document);
  try {
    Json::sax_parse(text, &parser);
  } catch (const nlohmann::json::exception& e) {
    throw ValueError(std::string(name) + " is not valid JSON: " + e.what());
  }
  return document;
}

double reference_float(std::string_view number) {
  size_t i = 0;
  const bool negative = i < number.size() && number[i] == '-';
  if (negative) ++i;
  // Digits accumulate while they fit in 64 bits; later integer digits only
  // raise the exponent and later fraction digits are dropped.
  uint64_t significand = 0;
  int64_t exponent = 0;
  bool overflowed = false;
  const auto take_digit = [&](int digit, bool fraction) {
    // The test keeps significand * 10 + digit within 64 bits; after the first digit that does not
    // fit, all later digits take the overflow route.
    if (!overflowed && significand <= (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      significand = significand * 10 + digit;
      if (fraction) --exponent;
    } else {
      overflowed = true;
      if (!fraction) ++exponent;
    }
  };
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    take_digit(number[i] - '0', false);
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      take_digit(number[i] - '0', true);
    }
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
      negative_exponent = number[i++] == '-';
    }
    int64_t written = 0;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      // Capped at one million so written cannot overflow however many exponent digits follow.
      written = std::min<int64_t>(written * 10 + (number[i] - '0'), 1'000'000);
    }
    exponent += negative_exponent ? -written : written;
  }
  double value = static_cast<double>(significand);
  // Scaling goes in steps of at most 10^308 and stops once the value is infinite; a zero needs
  // none. For "12.5e3" the significand is 125 and the exponent -1 + 3 = 2, so one multiplication
  // by 100 gives 12500.
  while (value != 0.0 && exponent != 0) {
    const int64_t step = std::min<int64_t>(std::llabs(exponent), 308);
    const double power = std::pow(10.0, static_cast<double>(step));  // exact up to 1e22
    value = exponent > 0 ? value * power : value / power;
    exponent += exponent > 0 ? -step : step;
    if (std::isinf(value)) break;
  }
  return negative ? -value : value;
}

const Json& field(const Json& node, std::string_view key, std::string_view component) {
  // Checked first so a non-object is reported as such rather than as lacking the key.
  if (!node.is_object()) fail(component, "expected an object");
  const auto it = node.find(key);
  if (it == node.end()) fail(component, "has no " + quoted_key(key));
  return *it;
}

std::string string_field(const Json& node, std::string_view key, std::string_view component) {
  const Json& value = field(node, key, component);
  if (!value.is_string()) fail(component, quoted_key(key) + " is not a string");
  return value.get<std::string>();
}

bool bool_field(const Json& node, std::string_view key, std::string_view component) {
  const Json& value = field(node, key, component);
  if (!value.is_boolean()) fail(component, quoted_key(key) + " is not true or false");
  return value.get<bool>();
}

int64_t int_field(const Json& node, std::string_view key, std::string_view component) {
  const Json& value = field(node, key, component);
  // Signed and unsigned integers pass; a number written with a fraction or exponent, such as 3.0,
  // does not.
  if (!value.is_number_integer()) fail(component, quoted_key(key) + " is not an integer");
  return value.get<int64_t>();
}

std::string component_type(const Json& node, std::string_view component) {
  return string_field(node, "type", component);
}

}  // namespace dravik::tokenizer
