// ScipOccurrence: one decoded SCIP occurrence, a plain value that carries no
// schema message. Ranges are in SCIP wire order: three integers (line, start
// character, end character) or four (start line, start character, end line,
// end character); a legacy range keeps whatever count it was stored with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dravik::unpacker {

struct ScipOccurrence {
  std::vector<std::int32_t> range;
  std::string symbol;
  std::int32_t symbol_roles = 0;
  std::vector<std::int32_t> enclosing_range;  // empty when absent
  std::int32_t syntax_kind = 0;               // SyntaxKinds; 0 when unspecified

  // True when the Definition role bit is set.
  bool is_definition() const;

  bool operator==(const ScipOccurrence&) const = default;
};

}  // namespace dravik::unpacker

template <>
struct std::hash<dravik::unpacker::ScipOccurrence> {
  std::size_t operator()(const dravik::unpacker::ScipOccurrence& occ) const noexcept;
};
