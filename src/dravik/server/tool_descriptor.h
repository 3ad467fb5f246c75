// ToolDescriptor: what an agent tool tells about itself (its name on the
// wire, a title, the name of the function that implements it, its
// documentation, whether it only reads, and its parameters in declaration
// order with their bounds), from which the catalogs of the dashboard and of
// the agent protocol are built and arguments are checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/json.h"

namespace dravik::server {

// The most characters of a text argument (a path, a symbol, a query), so
// that no answer or message that repeats one passes an answer's budget.
inline constexpr std::size_t MAX_TEXT_ARGUMENT_CHARS = 4096;

// The declared types of tool parameters; the optional ones also take null.
enum class ParamType { str, integer, boolean, optional_str, optional_integer, optional_boolean };

// The declared type as written in the tool's signature: "str", "int",
// "bool", "str | None", "int | None" or "bool | None".
std::string_view declared_type_text(ParamType type);

// The JSON Schema type of the declared type's values other than null:
// "string", "integer" or "boolean".
std::string_view schema_type_name(ParamType type);

// True for the optional types, which also take null.
bool takes_null(ParamType type);

// The value of an integer argument: an integer within the signed 64-bit
// range, or a number without a fraction inside it (2.0); nullopt otherwise.
std::optional<std::int64_t> integral_value(const Json& value);

// True when `value` is of the declared type (an integer never counts as a
// boolean, nor a boolean or a fractional number as an integer). A number
// with no fraction (2.0) is an integer, as JSON Schema counts it.
bool value_fits(ParamType type, const Json& value);

struct ToolParam {
  std::string name;
  ParamType type = ParamType::str;
  // nullopt: required. Json(nullptr): optional with the default null.
  std::optional<Json> default_value = std::nullopt;
  // What the value means to the tool, in one sentence.
  std::string description = {};
  // The values the tool accepts, when it names them (a direction).
  std::vector<std::string> choices = {};
  // Integer bounds: binding refuses values outside them.
  std::optional<std::int64_t> minimum = std::nullopt;
  std::optional<std::int64_t> maximum = std::nullopt;
  // The parameters that must be given (not null) whenever this one is:
  // "line" needs "path".
  std::vector<std::string> needs = {};

  bool required() const { return !default_value.has_value(); }
};

struct ToolDescriptor {
  std::string name;      // the protocol name, such as "documentSymbols"
  std::string title;     // for people, such as "Document symbols"
  std::string function;  // the implementing function, such as "document_symbols"
  // Documentation: a first line that says what the tool answers, then a
  // paragraph that says when to use it and what it needs.
  std::string doc;
  std::vector<ToolParam> params;  // in declaration order
  // Sets of parameters of which at least one must be given whole (symbol,
  // or path and line), and the refusal when none is; empty: no such rule.
  std::vector<std::vector<std::string>> one_of = {};
  std::string one_of_refusal = {};
  // False for the tool that changes something (indexRepo starts a run).
  bool read_only = true;
};

}  // namespace dravik::server
