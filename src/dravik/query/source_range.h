// SourceRange: a stretch of one document as SCIP counts it (0-based lines,
// characters as the indexer counts them), and the document it lies in.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dravik::query {

struct SourceRange {
  std::int32_t start_line = 0;
  std::int32_t start_character = 0;
  std::int32_t end_line = 0;
  std::int32_t end_character = 0;

  // True when the position (line, character) lies within [start, end].
  bool contains(std::int32_t line, std::int32_t character) const;
  // True when `other` lies within this range.
  bool contains(const SourceRange& other) const;

  bool operator==(const SourceRange&) const = default;
};

// The range of a SCIP wire-order sequence (three or four integers).
// Throws unpacker::OccurrenceDecodeError for any other count or a negative
// position.
SourceRange range_from_wire(std::span<const std::int32_t> wire);

// A document of the converted database: its row id and relative path.
struct DocumentRef {
  std::int64_t id = 0;
  std::string path;

  bool operator==(const DocumentRef&) const = default;
};

}  // namespace dravik::query
