/*
 * Supplies the code line and enclosing declaration name that answers attach to a location, caching
 * each file's source and outline by path so that many hits in one file read it once. While loading
 * sources it counts, by reason, the files that gave no lines, and the files whose lines came from
 * the snapshot because the tree differs; add_note turns those counts into one codeNote. Enclosing
 * names come from syntax declarations first and fall back to SCIP definition extents.
 */
#include "dravik/server/code_context.h"

#include <tuple>

#include "dravik/base/text.h"
#include "dravik/declbase/tables.h"
#include "dravik/server/tool_json.h"
#include "dravik/symbols/database_path.h"

namespace dravik::server {
namespace {

// Why the snapshot's file `path` gave no source: its bytes were never
// recorded, or the working tree no longer holds them.
CodeContext::NoLines why_no_lines(const RepoSnapshot& snapshot, sqlite::Database& db,
                                  const std::string& path) {
  // Without syntax data or a recorded hash the bytes were never stored; any other missing source
  // is counted as changed.
  if (!snapshot.has_syntax || !declbase::recorded_file_hash(db, path)) {
    return CodeContext::NoLines::unrecorded;
  }
  return CodeContext::NoLines::changed;
}

bool span_contains(const syntax::Span& span, std::int64_t line, std::int64_t character) {
  // Tuples compare line first, then character, and both ends are included: a span from 3:0 to 5:2
  // contains 5:2 but not 5:3.
  return std::tie(span.start_line, span.start_character) <= std::tie(line, character) &&
         std::tie(line, character) <= std::tie(span.end_line, span.end_character);
}

}  // namespace

std::string trimmed_code_line(std::string_view line) {
  std::string trimmed = text::strip(text::decode_utf8_replace(line));
  if (text::length(trimmed) <= CODE_LINE_CHARS) return trimmed;
  // A longer line keeps one character under the limit, loses trailing blanks, and gains the
  // ellipsis, so it never passes CODE_LINE_CHARS characters.
  return text::rstrip(text::slice(trimmed, 0, CODE_LINE_CHARS - 1)) + "…";
}

CodeContext::CodeContext(const RepoSnapshot& snapshot, sqlite::Database& db)
    : snapshot_(snapshot), db_(db) {}

const std::string& CodeContext::snapshot_file() {
  // The path is asked of the database only once, when a source or outline is first needed.
  if (!snapshot_file_) snapshot_file_ = symbols::main_database_path(db_);
  return *snapshot_file_;
}

const SourceText* CodeContext::source(const std::string& path) {
  auto [at, added] = sources_.try_emplace(path);
  if (added) {
    at->second = snapshot_source({db_, snapshot_, snapshot_file(), path});
    // Counting only on a path's first lookup keeps the note's file counts from growing with the
    // number of hits in a file.
    if (!at->second) ++unverified_[why_no_lines(snapshot_, db_, path)];
    if (at->second && at->second->tree_differs) ++from_store_;
  }
  return at->second.get();
}

const FileOutline& CodeContext::outline(const std::string& path) {
  auto [at, added] = outlines_.try_emplace(path);
  if (added) at->second = file_outline({db_, snapshot_, snapshot_file(), path});
  return *at->second;
}

std::optional<std::string> CodeContext::enclosing_name(const std::string& path, std::int64_t line,
                                                       std::int64_t character) {
  return enclosing(outline(path), line, character, {});
}

std::optional<std::string> CodeContext::code_line(const std::string& path, std::int64_t line) {
  const std::optional<std::string_view> source = source_line(path, line);
  if (!source) return std::nullopt;
  return trimmed_code_line(*source);
}

std::optional<std::string_view> CodeContext::source_line(const std::string& path,
                                                         std::int64_t line) {
  const SourceText* found = source(path);
  if (!found) return std::nullopt;
  return line_of(*found, line);
}

std::optional<std::string_view> CodeContext::source_text(const std::string& path) {
  const SourceText* found = source(path);
  if (!found) return std::nullopt;
  return std::string_view(found->bytes);
}

std::optional<std::string> CodeContext::enclosing(const FileOutline& file, std::int64_t line,
                                                  std::int64_t character,
                                                  std::string_view defined) const {
  const syntax::SyntaxSymbol* best = nullptr;
  for (const syntax::SyntaxSymbol& declaration : file.declarations) {
    // A declaration whose name starts exactly at the position is skipped, so a definition site
    // does not name itself as its enclosing declaration.
    if (declaration.selection.start_line == line &&
        declaration.selection.start_character == character) {
      continue;
    }
    if (!span_contains(declaration.declaration, line, character)) continue;
    // Of nested declarations the later start is the inner one.
    if (best &&
        std::tie(declaration.declaration.start_line, declaration.declaration.start_character) <
            std::tie(best->declaration.start_line, best->declaration.start_character)) {
      continue;
    }
    best = &declaration;
  }
  if (best) return best->qualified_name;
  if (file.scip_extents.empty()) return std::nullopt;
  // SCIP extents are tried only when no syntax declaration contains the position; the symbol being
  // defined is left out so that its own extent cannot enclose it.
  std::vector<query::DefinitionExtent> others;
  for (const query::DefinitionExtent& extent : file.scip_extents) {
    if (extent.symbol != defined) others.push_back(extent);
  }
  const auto extent = query::innermost_extent(others, static_cast<std::int32_t>(line),
                                              static_cast<std::int32_t>(character));
  if (!extent) return std::nullopt;
  return scip_symbol_json(extent->symbol)["qualifiedName"].get<std::string>();
}

void CodeContext::annotate(Json& entry, const std::string& path, std::int64_t line,
                           std::int64_t character, std::string_view defined) {
  // Each key is set only when found, so an entry without source or enclosing declaration simply
  // lacks it.
  if (std::optional<std::string> code = code_line(path, line)) entry["code"] = std::move(*code);
  if (auto name = enclosing(outline(path), line, character, defined)) {
    entry["enclosing"] = std::move(*name);
  }
}

void CodeContext::add_note(Json& answer) const {
  auto files = [](std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
  };
  std::vector<std::string> reasons;
  // Example: with 2 changed, 1 unrecorded and none from the store, the note reads "no code lines
  // for 2 files that changed …; nor for 1 file whose bytes …".
  if (const auto changed = unverified_.find(NoLines::changed); changed != unverified_.end()) {
    reasons.push_back(
        files(changed->second) +
        " that changed or went since the snapshot was taken — indexRepo reads them again, "
        "except a file git still takes for unchanged (an edit that kept its size and "
        "modification time), which it reads once the file is touched");
  }
  if (const auto unrecorded = unverified_.find(NoLines::unrecorded);
      unrecorded != unverified_.end()) {
    reasons.push_back(files(unrecorded->second) +
                      " whose bytes the snapshot does not record (files the syntax layer left "
                      "out), which indexing again does not change");
  }
  std::string note;
  if (from_store_ > 0) {
    note = "the code lines of " + files(from_store_) +
           " that changed since the snapshot was taken are the snapshot's, not the working "
           "tree's — indexRepo reads them again";
  }
  if (!reasons.empty()) {
    note += (note.empty() ? "" : "; ") + std::string("no code lines for ") + reasons.front();
  }
  for (std::size_t i = 1; i < reasons.size(); ++i) note += "; nor for " + reasons[i];
  // No key is added when nothing needs explaining.
  if (!note.empty()) answer["codeNote"] = note;
}

}  // namespace dravik::server
