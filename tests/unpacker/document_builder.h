// Test helpers for the repairs of Python SCIP indexes: documents built from
// their text, with occurrences placed on what they stand on, and read back
// as (spelled text, symbol) pairs.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dravik/unpacker/index_repair.h"
#include "dravik/unpacker/line_columns.h"
#include "scip.pb.h"

namespace dravik::unpacker::testkit {

inline constexpr const char* PKG = "scip-python python pkg 1.0 ";

// The symbol of `descriptors` in PKG; a full symbol ("scip-...") or a
// local one stays as it is.
inline std::string symbol(const std::string& descriptors) {
  if (descriptors.starts_with("scip-") || descriptors.starts_with("local ")) return descriptors;
  return PKG + descriptors;
}

// Adds a document of `text` whose occurrences are given by what they stand
// on: the n-th (from 0) appearance of `spelled` in the text.
class DocumentBuilder {
 public:
  DocumentBuilder(scip::Index& index, detail::FactsByPath& facts, const std::string& path,
                  const std::string& module, std::string text)
      : document_(index.add_documents()), facts_(facts[path]) {
    document_->set_relative_path(path);
    facts_.text = std::move(text);
    facts_.names_spelled = true;
    add_at(0, 0, 0, module + "/__init__:", scip::Definition);
  }

  DocumentBuilder& occurrence(const std::string& spelled, const std::string& descriptors,
                              int roles = scip::ReadAccess, int nth = 0) {
    std::size_t at = facts_.text.find(spelled);
    while (nth-- > 0 && at != std::string::npos) at = facts_.text.find(spelled, at + 1);
    if (at == std::string::npos) throw std::logic_error(spelled + " is not in the text that often");
    const std::size_t line_start = facts_.text.rfind('\n', at) + 1;  // npos + 1 == 0
    const auto line = static_cast<std::int32_t>(
        std::count(facts_.text.begin(), facts_.text.begin() + static_cast<long>(at), '\n'));
    const auto column = static_cast<std::int32_t>(at - line_start);
    add_at(line, column, column + static_cast<std::int32_t>(spelled.size()), descriptors, roles);
    return *this;
  }

  // Gives the occurrence added last the extent `range` (wire order), in the
  // legacy field scip-python writes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  DocumentBuilder& extent(const std::vector<std::int32_t>& range) {
    scip::Occurrence& last = *document_->mutable_occurrences()->rbegin();
    for (std::int32_t value : range) last.add_enclosing_range(value);
    return *this;
  }
#pragma GCC diagnostic pop

  SourceFacts& facts() { return facts_; }
  scip::Document& document() { return *document_; }

 private:
  void add_at(std::int32_t line, std::int32_t start, std::int32_t end,
              const std::string& descriptors, int roles) {
    scip::Occurrence* occurrence = document_->add_occurrences();
    occurrence->set_symbol(symbol(descriptors));
    occurrence->set_symbol_roles(roles);
    scip::SingleLineRange* range = occurrence->mutable_single_line_range();
    range->set_line(line);
    range->set_start_character(start);
    range->set_end_character(end);
  }

  scip::Document* document_;
  SourceFacts& facts_;
};

// The occurrences of a document as (spelled text, symbol): the descriptors
// of a symbol of PKG, any other symbol in full.
inline std::vector<std::pair<std::string, std::string>> spelled(const scip::Document& document,
                                                                const std::string& text) {
  const LineColumns lines(text, ColumnUnit::utf16_units);
  std::vector<std::pair<std::string, std::string>> out;
  for (const scip::Occurrence& occurrence : document.occurrences()) {
    const auto& range = occurrence.single_line_range();
    if (range.start_character() == range.end_character()) continue;
    out.emplace_back(
        std::string(*lines.slice(range.line(), range.start_character(), range.end_character())),
        occurrence.symbol().starts_with(PKG) ? occurrence.symbol().substr(std::string(PKG).size())
                                             : occurrence.symbol());
  }
  return out;
}

}  // namespace dravik::unpacker::testkit
