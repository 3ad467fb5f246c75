#include "dravik/server/tool_arguments.h"

#include "dravik/base/text.h"

namespace dravik::server {
namespace {

// A JSON Schema type name with its article: "an integer", "a string".
std::string with_article(std::string_view type) {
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
    default:
      return "object";
  }
}

std::string expected_type(ParamType type) {
  return with_article(schema_type_name(type)) + (takes_null(type) ? " or null" : "");
}

// Refuses an integer outside the parameter's bounds.
void check_bounds(const ToolParam& param, const Json& value) {
  if (!value.is_number_integer()) return;
  const std::int64_t number = value.get<std::int64_t>();
  const auto refuse = [&](std::string_view bound, std::int64_t limit) {
    throw ToolArgumentError("parameter " + text::quoted(param.name) + " must be " +
                            std::string(bound) + " " + std::to_string(limit) + ", not " +
                            std::to_string(number));
  };
  if (param.minimum && number < *param.minimum) refuse("at least", *param.minimum);
  if (param.maximum && number > *param.maximum) refuse("at most", *param.maximum);
}

}  // namespace

ToolArguments ToolArguments::bind(const ToolDescriptor& tool, const Json& body) {
  const Json members = body.is_object() ? body : Json::object();
  for (const ToolParam& param : tool.params) {
    if (param.required() && !members.contains(param.name)) {
      throw ToolArgumentError("missing required parameter " + text::quoted(param.name));
    }
  }
  Json values = Json::object();
  for (const ToolParam& param : tool.params) {
    auto given = members.find(param.name);
    if (given == members.end()) {
      values[param.name] = *param.default_value;
      continue;
    }
    if (!value_fits(param.type, *given)) {
      throw ToolArgumentError("parameter " + text::quoted(param.name) + " must be " +
                              expected_type(param.type) + ", not " +
                              with_article(value_type_name(*given)));
    }
    check_bounds(param, *given);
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
    }
    values[param.name] = *given;
  }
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
