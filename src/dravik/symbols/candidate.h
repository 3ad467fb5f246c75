// Candidate: one resolvable symbol as name maps hold it, with the Location it
// may carry. Value records: equality and hashing run over all five fields of
// a Candidate, so candidates can key a hashed score map.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "dravik/symbols/descriptor_kind.h"

namespace dravik::symbols {

// A place in a repository's source: a file and a zero-based range in it.
struct Location {
  std::string path;  // repository-relative, "/"-separated
  int start_line = 0;
  int start_character = 0;
  int end_line = 0;
  int end_character = 0;

  bool operator==(const Location&) const = default;
};

struct Candidate {
  std::string symbol;       // the SCIP symbol string (or a syntax symbol id)
  std::string dotted_path;  // package, enclosing names and leaf name joined by "."
  DescriptorKind kind;
  std::string source = "scip";
  std::optional<Location> location = std::nullopt;

  bool operator==(const Candidate&) const = default;
};

}  // namespace dravik::symbols

template <>
struct std::hash<dravik::symbols::Candidate> {
  std::size_t operator()(const dravik::symbols::Candidate& candidate) const noexcept;
};
