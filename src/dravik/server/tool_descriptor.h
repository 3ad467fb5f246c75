// ToolDescriptor: what an agent tool tells about itself (its name on the
// wire, the name of the function that implements it, its documentation and
// its parameters in declaration order), from which catalogs are built and
// arguments are checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/json.h"

namespace dravik::server {

// The declared types of tool parameters; the optional ones also take null.
enum class ParamType { str, integer, boolean, optional_str, optional_boolean };

// The declared type as written in the tool's signature: "str", "int",
// "bool", "str | None" or "bool | None".
std::string_view declared_type_text(ParamType type);

// True when `value` is of the declared type (an integer never counts as a
// boolean, nor a boolean or a fractional number as an integer).
bool value_fits(ParamType type, const Json& value);

struct ToolParam {
  std::string name;
  ParamType type = ParamType::str;
  // nullopt: required. Json(nullptr): optional with the default null.
  std::optional<Json> default_value = std::nullopt;

  bool required() const { return !default_value.has_value(); }
};

struct ToolDescriptor {
  std::string name;               // the protocol name, such as "documentSymbols"
  std::string function;           // the implementing function, such as "document_symbols"
  std::string doc;                // documentation text; its first line describes the tool
  std::vector<ToolParam> params;  // in declaration order
};

}  // namespace dravik::server
