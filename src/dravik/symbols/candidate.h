// Candidate: one resolvable symbol as name maps hold it. A value record:
// equality and hashing run over all five fields, so candidates can key a
// hashed score map.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "dravik/models/location.h"
#include "dravik/symbols/descriptor_kind.h"

namespace dravik::symbols {

struct Candidate {
  std::string symbol;       // the SCIP symbol string (or a syntax symbol id)
  std::string dotted_path;  // package, enclosing names and leaf name joined by "."
  DescriptorKind kind;
  std::string source = "scip";
  std::optional<models::Location> location = std::nullopt;

  bool operator==(const Candidate&) const = default;
};

}  // namespace dravik::symbols

template <>
struct std::hash<dravik::symbols::Candidate> {
  std::size_t operator()(const dravik::symbols::Candidate& candidate) const noexcept;
};
