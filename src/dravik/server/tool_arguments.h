// ToolArguments: the named arguments of one tool call, checked against the
// tool's parameters before the tool runs.
//
// Binding refuses a member the tool does not declare, a missing required
// parameter, a value of another type than the one declared, an integer
// outside the parameter's bounds, a text that is not one of the parameter's
// choices, a text longer than MAX_TEXT_ARGUMENT_CHARS or holding a NUL
// character, a parameter given without those it needs and arguments that
// hold none of the tool's alternative sets; it fills the parameters not
// given with their defaults and stores a number without a fraction (2.0) as
// an integer. After that the accessors cannot fail for a declared name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/base/error.h"
#include "dravik/base/json.h"
#include "dravik/server/tool_descriptor.h"

namespace dravik::server {

// An argument does not fit its parameter. Message: "unknown parameter
// '<name>' (did you mean '<close name>'?) — <tool> takes <its parameters>"
// for a member the tool does not declare (the guess only when a parameter's
// name is at most two edits away); "missing required
// parameter '<name>'" when a required parameter has no member; "parameter
// '<name>' must be <type>, not <type of the value>" when a member holds a
// value of another type, in the words of JSON Schema ("an integer", "a
// string or null", ...); "parameter '<name>' must be at least <minimum>,
// not <value>" or "... at most <maximum>, not <value>" for an integer out
// of bounds; "parameter '<name>' must be at most <max> characters long,
// not <length>" for a longer text; "parameter '<name>' must not hold a NUL
// character" for a text with a NUL; "parameter '<name>' must be one of
// '<a>', '<b>', not '<value>'" for a text outside the choices; "parameter
// '<name>' needs parameter '<other>' too"; the tool's one_of_refusal when
// no alternative set is given whole.
DRAVIK_ERROR_KIND(ToolArgumentError, Error);

// The input of a tool names nothing it can answer for: an unknown
// repository, a file outside it or not indexed, an unknown symbol, a value
// out of range. Tools answer it with an error value.
DRAVIK_ERROR_KIND(ToolInputError, Error);

// The snapshot holds nothing of what the input names (a symbol, a file, a
// line, a package): a newer commit may, so the tools say how far HEAD has
// moved past the snapshot beside it.
DRAVIK_ERROR_KIND(ToolMissError, ToolInputError);

class ToolArguments {
 public:
  // Binds the members of `body` (a JSON object; anything else counts as no
  // members) to `tool`'s parameters. First every member must be a
  // parameter, then every required parameter needs a member (null satisfies
  // this test), then every value given must fit the declared type, bounds
  // and choices and hold no NUL, all in declaration order; last come the
  // combinations (a null member counts as not given there). Throws
  // ToolArgumentError for the first check that fails.
  static ToolArguments bind(const ToolDescriptor& tool, const Json& body);

  // The value of parameter `name` (given or default).
  // REQUIRES: `name` is a parameter of the bound tool, of the accessor's type.
  const std::string& text(std::string_view name) const;
  std::optional<std::string> optional_text(std::string_view name) const;
  std::int64_t integer(std::string_view name) const;
  std::optional<std::int64_t> optional_integer(std::string_view name) const;
  bool boolean(std::string_view name) const;
  std::optional<bool> optional_boolean(std::string_view name) const;

  // text(name), refused with ToolInputError "<name> must not be empty"
  // when it is empty or only white space.
  const std::string& nonempty_text(std::string_view name) const;

 private:
  explicit ToolArguments(Json values) : values_(std::move(values)) {}
  const Json& at(std::string_view name) const;

  Json values_;
};

}  // namespace dravik::server
