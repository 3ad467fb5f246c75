/*
 * Turns stored occurrence payloads into ScipOccurrence values. The blob is decompressed and parsed
 * as a scip::Document, and each occurrence is copied with its ranges flattened to wire order. A
 * range comes from whichever typed oneof case is set, otherwise from the deprecated repeated
 * field. scip_range_to_positions then widens a 3- or 4-value wire range to four positions and
 * rejects malformed ones.
 */
#include "dravik/unpacker/decode_occurrences.h"

#include <string>

#include "dravik/unpacker/decompress.h"
#include "dravik/unpacker/parse_message.h"
#include "scip.pb.h"

namespace dravik::unpacker {
namespace {

// The legacy `range` and `enclosing_range` fields are deprecated in the
// schema, but payloads written by older indexers still carry only them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::vector<std::int32_t> legacy_range(const scip::Occurrence& occ) {
  // Copies the repeated integers as stored, whatever their count, including none.
  return {occ.range().begin(), occ.range().end()};
}
std::vector<std::int32_t> legacy_enclosing_range(const scip::Occurrence& occ) {
  return {occ.enclosing_range().begin(), occ.enclosing_range().end()};
}
#pragma GCC diagnostic pop

std::vector<std::int32_t> to_wire(const scip::SingleLineRange& r) {
  return {r.line(), r.start_character(), r.end_character()};
}
std::vector<std::int32_t> to_wire(const scip::MultiLineRange& r) {
  return {r.start_line(), r.start_character(), r.end_line(), r.end_character()};
}

// "(3, 0, 7)", "(5,)" or "()".
std::string tuple_text(std::span<const std::int32_t> values) {
  std::string text = "(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(values[i]);
  }
  // A single value keeps a trailing comma, the way a one-element tuple is written: "(5,)".
  if (values.size() == 1) text += ",";
  return text + ")";
}

}  // namespace

std::vector<std::int32_t> occurrence_range(const scip::Occurrence& occ) {
  switch (occ.typed_range_case()) {
    case scip::Occurrence::kSingleLineRange:
      return to_wire(occ.single_line_range());
    case scip::Occurrence::kMultiLineRange:
      return to_wire(occ.multi_line_range());
    // Neither typed field is set, so the legacy field is read; it may itself be empty.
    case scip::Occurrence::TYPED_RANGE_NOT_SET:
      break;
  }
  return legacy_range(occ);
}

std::vector<std::int32_t> occurrence_enclosing_range(const scip::Occurrence& occ) {
  switch (occ.typed_enclosing_range_case()) {
    case scip::Occurrence::kSingleLineEnclosingRange:
      return to_wire(occ.single_line_enclosing_range());
    case scip::Occurrence::kMultiLineEnclosingRange:
      return to_wire(occ.multi_line_enclosing_range());
    case scip::Occurrence::TYPED_ENCLOSING_RANGE_NOT_SET:
      break;
  }
  return legacy_enclosing_range(occ);
}

std::vector<ScipOccurrence> decode_occurrences(std::string_view blob) {
  // Decompression and parsing both finish before any occurrence is built, so a failure in either
  // leaves nothing behind.
  std::string raw = detail::decompress(blob);
  scip::Document document;
  detail::parse_message(document, raw);
  std::vector<ScipOccurrence> occurrences;
  // Reserving the document's count avoids regrowth; the loop keeps document order.
  occurrences.reserve(document.occurrences_size());
  for (const scip::Occurrence& occ : document.occurrences()) {
    occurrences.push_back(ScipOccurrence{
        .range = occurrence_range(occ),
        .symbol = occ.symbol(),
        .symbol_roles = occ.symbol_roles(),
        .enclosing_range = occurrence_enclosing_range(occ),
        .syntax_kind = occ.syntax_kind(),
    });
  }
  return occurrences;
}

std::array<std::int32_t, 4> scip_range_to_positions(std::span<const std::int32_t> range_values) {
  std::array<std::int32_t, 4> positions{};
  if (range_values.size() == 4) {
    positions = {range_values[0], range_values[1], range_values[2], range_values[3]};
  } else if (range_values.size() == 3) {
    // Three values are line, start and end on one line: (3, 4, 9) becomes {3, 4, 3, 9}.
    positions = {range_values[0], range_values[1], range_values[0], range_values[2]};
  } else {
    // Any other count fails, e.g. (5,) gives "unexpected range length 1: (5,)".
    throw OccurrenceDecodeError("unexpected range length " + std::to_string(range_values.size()) +
                                ": " + tuple_text(range_values));
  }
  for (std::int32_t p : positions) {
    // Checked after expansion; the message shows the range as it was given.
    if (p < 0) {
      throw OccurrenceDecodeError("negative position in range: " + tuple_text(range_values));
    }
  }
  return positions;
}

}  // namespace dravik::unpacker
