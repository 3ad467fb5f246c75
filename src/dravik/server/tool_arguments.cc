#include "dravik/server/tool_arguments.h"

#include <algorithm>

#include "dravik/base/text.h"

namespace dravik::server {
namespace {

// The JSON type of `value` in the words of the declared types.
std::string_view json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return "str";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "int";
    case Json::value_t::number_float:
      return "float";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::null:
      return "None";
    case Json::value_t::array:
      return "list";
    default:
      return "dict";
  }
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
                              std::string(declared_type_text(param.type)) + ", not " +
                              std::string(json_type_name(*given)));
    }
    // A NUL would cut the text wherever it becomes a path or an argument.
    if (given->is_string() &&
        given->get_ref<const std::string&>().find('\0') != std::string::npos) {
      throw ToolArgumentError("parameter " + text::quoted(param.name) +
                              " must not hold a NUL character");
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

std::int64_t ToolArguments::positive_at_most(std::string_view name, std::int64_t max) const {
  const std::int64_t value = integer(name);
  if (value < 1) throw ToolInputError(std::string(name) + " must be at least 1");
  return std::min(value, max);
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
