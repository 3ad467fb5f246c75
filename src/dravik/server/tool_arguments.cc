/*
 * Checks the JSON body of one tool call against the tool's declared parameters and keeps the
 * result as one JSON object of values. bind runs the checks in a fixed order: every member must be
 * declared (check_known, with a near-miss suggestion), every required parameter must be present,
 * and then each parameter in declaration order is checked for huge integers, type, bounds, text
 * length, NUL and choice. Combinations are checked last. The accessors then read from the stored
 * object, which holds a value for every parameter, given or default.
 */
#include "dravik/server/tool_arguments.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

#include "dravik/base/text.h"

namespace dravik::server {
namespace {

// A JSON Schema type name with its article: "an integer", "a string".
std::string with_article(std::string_view type) {
  // "null" takes no article. The vowel test covers the first letters of array, integer and object,
  // so those read "an array", "an integer" and "an object", while the others read "a number", "a
  // boolean" and "a string".
  if (type == "null") return "null";
  const bool vowel = type.front() == 'a' || type.front() == 'i' || type.front() == 'o';
  return (vowel ? "an " : "a ") + std::string(type);
}

// The JSON Schema type of `value`.
std::string_view value_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::null:
      return "null";
    case Json::value_t::array:
      return "array";
    // Every other kind of value, objects among them, is named "object".
    default:
      return "object";
  }
}

std::string expected_type(ParamType type) {
  // For a parameter whose schema type is integer and that takes null, this reads "an integer or
  // null".
  return with_article(schema_type_name(type)) + (takes_null(type) ? " or null" : "");
}

// Refuses an integer outside the parameter's bounds.
void check_bounds(const ToolParam& param, std::int64_t number) {
  const auto refuse = [&](std::string_view bound, std::int64_t limit) {
    throw ToolArgumentError("parameter " + text::quoted(param.name) + " must be " +
                            std::string(bound) + " " + std::to_string(limit) + ", not " +
                            std::to_string(number));
  };
  // Both bounds are optional, and refuse throws, so a value below the minimum is reported without
  // the maximum being checked.
  if (param.minimum && number < *param.minimum) refuse("at least", *param.minimum);
  if (param.maximum && number > *param.maximum) refuse("at most", *param.maximum);
}

// Refuses a whole number too large (or too small) for any integer a tool
// takes, such as 1e20, as out of the parameter's bounds rather than of the
// wrong type.
void check_huge_integer(const ToolParam& param, const Json& value) {
  // Only a number that integral_value yields nothing for, given to an integer parameter, gets past
  // this test; every other value is left to value_fits.
  if (schema_type_name(param.type) != "integer" || !value.is_number() ||
      integral_value(value).has_value()) {
    return;
  }
  const bool unsigned_huge = value.is_number_unsigned();
  // An unsigned value here is taken as 2^63, which is past int64's range. A float keeps its own
  // value, and one with a fraction such as 1.5 returns so that it is refused as the wrong type.
  // 1e20 is whole and positive, so it is refused as above the maximum, or above int64's largest
  // value when the parameter has no maximum.
  const double number = unsigned_huge ? 0x1p63 : value.get<double>();
  if (std::trunc(number) != number) return;
  if (number < 0) {
    throw ToolArgumentError(
        "parameter " + text::quoted(param.name) + " must be at least " +
        std::to_string(param.minimum.value_or(std::numeric_limits<std::int64_t>::min())) +
        ", not " + value.dump());
  }
  throw ToolArgumentError(
      "parameter " + text::quoted(param.name) + " must be at most " +
      std::to_string(param.maximum.value_or(std::numeric_limits<std::int64_t>::max())) + ", not " +
      value.dump());
}

// Refuses a text that is not one of the parameter's choices.
void check_choice(const ToolParam& param, const std::string& value) {
  // An empty choice list accepts any text.
  if (param.choices.empty() ||
      std::find(param.choices.begin(), param.choices.end(), value) != param.choices.end()) {
    return;
  }
  std::string names;
  for (const std::string& choice : param.choices) {
    names += (names.empty() ? "" : ", ") + text::quoted(choice);
  }
  throw ToolArgumentError("parameter " + text::quoted(param.name) + " must be one of " + names +
                          ", not " + text::quoted(value));
}

// How many single-letter edits turn `a` into `b`, letter case aside.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // This is a single-row Levenshtein distance. row[j] holds the distance from the prefix of a read
  // so far to the first j letters of b, and diagonal keeps the previous row's row[j-1] before it
  // is overwritten. For example, "limt" against "limit" gives 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      const std::size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = row[j];
      row[j] = next;
    }
  }
  return row[b.size()];
}

// The most characters of an unknown member's name that a refusal repeats;
// no parameter's name comes near it.
constexpr std::size_t kShownNameChars = 64;

// Refuses a member the tool does not declare: a misspelt parameter would
// otherwise be dropped and its default answer for it unnoticed.
void check_known(const ToolDescriptor& tool, const std::string& name) {
  std::string known;
  const ToolParam* closest = nullptr;
  // Only distances of 0 to 2 can be suggested. Ties keep the earlier parameter, and a name that
  // differs only in letter case has distance 0, so it is suggested.
  std::size_t closest_distance = 3;  // further than two edits is no likely typo
  // A name longer than 64 characters skips the distance work, whose cost grows with the product of
  // the two lengths, and the refusal shows it cut to 64 characters with an ellipsis.
  const bool short_name = text::length(name) <= kShownNameChars;
  for (const ToolParam& param : tool.params) {
    if (param.name == name) return;
    known += (known.empty() ? "" : ", ") + param.name;
    if (!short_name) continue;
    if (const std::size_t distance = edit_distance(name, param.name); distance < closest_distance) {
      closest = &param;
      closest_distance = distance;
    }
  }
  const std::string shown = short_name ? name : text::slice(name, 0, kShownNameChars) + "…";
  std::string message = "unknown parameter " + text::quoted(shown);
  if (closest != nullptr) message += " (did you mean " + text::quoted(closest->name) + "?)";
  message += " — " + tool.name + " takes " + (known.empty() ? "no parameters" : known);
  throw ToolArgumentError(message);
}

// A member that holds null counts as not given here.
bool given(const Json& members, const std::string& name) {
  const auto found = members.find(name);
  return found != members.end() && !found->is_null();
}

// Refuses a parameter given without those it needs, and arguments that
// hold none of the tool's alternative sets whole.
void check_combination(const ToolDescriptor& tool, const Json& members) {
  for (const ToolParam& param : tool.params) {
    if (!given(members, param.name)) continue;
    for (const std::string& needed : param.needs) {
      if (!given(members, needed)) {
        throw ToolArgumentError("parameter " + text::quoted(param.name) + " needs parameter " +
                                text::quoted(needed) + " too");
      }
    }
  }
  if (tool.one_of.empty()) return;
  // The check passes when any one alternative set has all of its names given; an empty set passes,
  // because all_of is true on nothing.
  const bool whole = std::any_of(tool.one_of.begin(), tool.one_of.end(), [&](const auto& set) {
    return std::all_of(set.begin(), set.end(),
                       [&](const std::string& name) { return given(members, name); });
  });
  if (!whole) throw ToolArgumentError(tool.one_of_refusal);
}

}  // namespace

ToolArguments ToolArguments::bind(const ToolDescriptor& tool, const Json& body) {
  // A body that is not an object binds as no members, so any required parameter is then refused as
  // missing.
  const Json members = body.is_object() ? body : Json::object();
  for (const auto& member : members.items()) check_known(tool, member.key());
  for (const ToolParam& param : tool.params) {
    // contains accepts a member that holds null, so an explicit null satisfies the required test.
    if (param.required() && !members.contains(param.name)) {
      throw ToolArgumentError("missing required parameter " + text::quoted(param.name));
    }
  }
  Json values = Json::object();
  for (const ToolParam& param : tool.params) {
    auto given = members.find(param.name);
    if (given == members.end()) {
      // This relies on every parameter that reaches here without a member having a default value.
      values[param.name] = *param.default_value;
      continue;
    }
    // This runs before the type check so that 1e20 is refused as out of bounds rather than as the
    // wrong type.
    check_huge_integer(param, *given);
    if (!value_fits(param.type, *given)) {
      throw ToolArgumentError("parameter " + text::quoted(param.name) + " must be " +
                              expected_type(param.type) + ", not " +
                              with_article(value_type_name(*given)));
    }
    // An integral number is stored as int64, so 2.0 is stored as 2 and integer() can read it.
    if (const std::optional<std::int64_t> number = integral_value(*given)) {
      check_bounds(param, *number);
      values[param.name] = *number;
      continue;
    }
    if (given->is_string()) {
      const std::string& text = given->get_ref<const std::string&>();
      if (const std::size_t length = text::length(text); length > MAX_TEXT_ARGUMENT_CHARS) {
        throw ToolArgumentError("parameter " + text::quoted(param.name) + " must be at most " +
                                std::to_string(MAX_TEXT_ARGUMENT_CHARS) + " characters long, not " +
                                std::to_string(length));
      }
      // A NUL would cut the text wherever it becomes a path or an argument.
      if (text.find('\0') != std::string::npos) {
        throw ToolArgumentError("parameter " + text::quoted(param.name) +
                                " must not hold a NUL character");
      }
      check_choice(param, text);
    }
    // Strings that passed their checks, booleans, nulls, arrays and objects are stored as given.
    values[param.name] = *given;
  }
  // Combinations come after every per-value check, so a bad value is reported before a missing
  // companion parameter.
  check_combination(tool, members);
  return ToolArguments(std::move(values));
}

const Json& ToolArguments::at(std::string_view name) const { return values_.at(std::string(name)); }

const std::string& ToolArguments::text(std::string_view name) const {
  return at(name).get_ref<const std::string&>();
}

std::optional<std::string> ToolArguments::optional_text(std::string_view name) const {
  const Json& value = at(name);
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

std::int64_t ToolArguments::integer(std::string_view name) const {
  return at(name).get<std::int64_t>();
}

const std::string& ToolArguments::nonempty_text(std::string_view name) const {
  const std::string& value = text(name);
  // Text made only of white space counts as empty. The refusal is a ToolInputError, because the
  // value already fits its declared type.
  if (text::strip(value).empty()) throw ToolInputError(std::string(name) + " must not be empty");
  return value;
}

std::optional<std::int64_t> ToolArguments::optional_integer(std::string_view name) const {
  const Json& value = at(name);
  if (value.is_null()) return std::nullopt;
  return value.get<std::int64_t>();
}

bool ToolArguments::boolean(std::string_view name) const { return at(name).get<bool>(); }

std::optional<bool> ToolArguments::optional_boolean(std::string_view name) const {
  const Json& value = at(name);
  if (value.is_null()) return std::nullopt;
  return value.get<bool>();
}

}  // namespace dravik::server
