/*
 * Maps each declared parameter type to the text of the tool's signature and to a JSON Schema type,
 * and checks a JSON argument against a declared type. integral_value is the single integer test:
 * value_fits uses it for both integer types, so a number with no fraction counts as an integer,
 * and any value outside the signed 64-bit range does not. The optional types accept null first,
 * then fall through to their plain type's check.
 */
#include "dravik/server/tool_descriptor.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace dravik::server {

std::string_view declared_type_text(ParamType type) {
  switch (type) {
    case ParamType::str:
      return "str";
    case ParamType::integer:
      return "int";
    case ParamType::boolean:
      return "bool";
    case ParamType::optional_str:
      return "str | None";
    case ParamType::optional_integer:
      return "int | None";
    case ParamType::optional_boolean:
      return "bool | None";
  }
  return "";
}

std::string_view schema_type_name(ParamType type) {
  switch (type) {
    case ParamType::str:
    case ParamType::optional_str:
      return "string";
    case ParamType::integer:
    case ParamType::optional_integer:
      return "integer";
    case ParamType::boolean:
    case ParamType::optional_boolean:
      return "boolean";
  }
  // A value outside the enumerators falls back to the string schema type.
  return "string";
}

bool takes_null(ParamType type) {
  return type == ParamType::optional_str || type == ParamType::optional_integer ||
         type == ParamType::optional_boolean;
}

std::optional<std::int64_t> integral_value(const Json& value) {
  // An unsigned value beyond the signed range is no int a tool can take.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // For example, 9223372036854775808 (2^63) is parsed as unsigned, is above the int64 maximum,
    // and is refused.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_number_float()) return std::nullopt;
  // 2^63 is the first double beyond the signed range.
  const double number = value.get<double>();
  // 2.5 fails the trunc test, and 1e19 is at or above 2^63. -2^63 itself passes, because it is
  // exactly representable and is the int64 minimum. NaN also fails, because trunc(NaN) never
  // compares equal to NaN.
  if (std::trunc(number) != number || number < -0x1p63 || number >= 0x1p63) return std::nullopt;
  return static_cast<std::int64_t>(number);
}

bool value_fits(ParamType type, const Json& value) {
  switch (type) {
    case ParamType::optional_str:
      if (value.is_null()) return true;
      // Null has been handled here, so every other value gets the plain type's check.
      [[fallthrough]];
    case ParamType::str:
      return value.is_string();
    case ParamType::optional_integer:
      if (value.is_null()) return true;
      [[fallthrough]];
    case ParamType::integer:
      return integral_value(value).has_value();
    case ParamType::optional_boolean:
      if (value.is_null()) return true;
      [[fallthrough]];
    case ParamType::boolean:
      return value.is_boolean();
  }
  return false;
}

}  // namespace dravik::server
