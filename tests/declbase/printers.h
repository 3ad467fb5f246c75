// Readable GoogleTest output for the store's records.
#pragma once

#include <optional>
#include <ostream>

#include "dravik/declbase/facts.h"
#include "dravik/declbase/manifest.h"

namespace dravik::declbase {

// Quotes a present value and prints none for an absent one, so an empty string stays distinct from
// a missing value in failure output.
template <class T>
void print_optional(const std::optional<T>& value, std::ostream* os) {
  if (value) {
    *os << '"' << *value << '"';
  } else {
    *os << "none";
  }
}

// These PrintTo overloads live in the records' namespace, so GoogleTest finds them by argument
// lookup when an expectation on these types fails.
inline void PrintTo(const CapturedFile& f, std::ostream* os) {
  *os << "CapturedFile(" << f.file_path << ", hash=";
  print_optional(f.file_hash, os);
  *os << ", language=";
  print_optional(f.language, os);
  *os << ", copy=";
  print_optional(f.source_path, os);
  *os << ", in_scope=" << f.in_scope << ", reason=";
  print_optional(f.reason, os);
  *os << ")";
}

inline void PrintTo(const CoverageCounts& c, std::ostream* os) {
  *os << "Counts(" << c.parsed << ", " << c.partial << ", " << c.failed << ", " << c.skipped << ", "
      << c.unsupported << ")";
}

// The five flags print as bare 1/0 digits back to back, in the same order snapshot_row joins them.
inline void PrintTo(const SnapshotFacts& f, std::ostream* os) {
  *os << "SnapshotFacts(generation=";
  print_optional(f.generation, os);
  *os << ", commit=";
  print_optional(f.commit_sha, os);
  *os << ", source_hash=";
  print_optional(f.source_hash, os);
  *os << ", state=" << f.scip_state << ", counts=";
  // Absent counts print as none rather than five zeros, since legacy facts carry no counts.
  if (f.syntax_counts) {
    PrintTo(*f.syntax_counts, os);
  } else {
    *os << "none";
  }
  *os << ", flags=" << f.scip_outlines << f.scip_definitions << f.scip_references << f.scip_calls
      << f.scip_types << ")";
}

}  // namespace dravik::declbase
