#include "dravik/server/symbol_position.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "dravik/base/text.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/tables.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/code_context.h"
#include "dravik/server/import_binding.h"
#include "dravik/server/other_language_hint.h"
#include "dravik/server/repo_path.h"
#include "dravik/server/scip_matches.h"
#include "dravik/server/snapshot_files.h"
#include "dravik/server/syntax_matches.h"
#include "dravik/symbols/database_path.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/same_definition.h"
#include "dravik/symbols/spelling.h"

namespace dravik::server {
namespace {

using query::SourceRange;
using unpacker::ScipOccurrence;

// An occurrence on the asked line, read from the SCIP data.
struct LineOccurrence {
  std::string symbol;
  SourceRange range;
  bool definition;
};

std::vector<LineOccurrence> occurrences_on_line(sqlite::Database& db,
                                                const query::DocumentRef& document,
                                                std::int32_t line) {
  std::vector<LineOccurrence> out;
  for (const ScipOccurrence& occ : query::occurrences_in_lines(db, document.id, line, line)) {
    const SourceRange range = query::range_from_wire(occ.range);
    if (occ.symbol.empty() || range.start_line > line || range.end_line < line) continue;
    out.push_back({occ.symbol, range, occ.is_definition()});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.range.start_character < b.range.start_character;
  });
  return out;
}

// True for a definition that shares its place with a use: a shorthand
// property (`{ spy }`) defines a property of its object literal and uses
// the binding `spy`, and the place means what it uses.
bool behind_a_use(const LineOccurrence& occ, const std::vector<LineOccurrence>& on_line) {
  return occ.definition && std::any_of(on_line.begin(), on_line.end(), [&](const auto& other) {
           return !other.definition && other.range == occ.range;
         });
}

// The occurrence the position points at first, then the others of the line
// (each symbol once): under the character the narrowest, a use before a
// definition of the same place (behind_a_use); without one, the
// definitions before the uses, save those behind a use.
std::vector<LineOccurrence> pointed_first(std::vector<LineOccurrence> on_line, std::int32_t line,
                                          std::optional<std::int32_t> character) {
  const auto width = [](const LineOccurrence& occ) {
    return occ.range.end_character - occ.range.start_character;
  };
  if (character) {
    auto under = [&](const LineOccurrence& occ) { return occ.range.contains(line, *character); };
    auto narrowest = on_line.end();
    for (auto at = on_line.begin(); at != on_line.end(); ++at) {
      if (!under(*at)) continue;
      if (narrowest == on_line.end() || width(*at) < width(*narrowest) ||
          (width(*at) == width(*narrowest) && behind_a_use(*narrowest, on_line) &&
           !behind_a_use(*at, on_line))) {
        narrowest = at;
      }
    }
    if (narrowest == on_line.end()) return {};
    std::rotate(on_line.begin(), narrowest, narrowest + 1);
  } else {
    std::vector<bool> defines;
    for (const LineOccurrence& occ : on_line) {
      defines.push_back(occ.definition && !behind_a_use(occ, on_line));
    }
    std::vector<LineOccurrence> ordered;
    for (bool first : {true, false}) {
      for (std::size_t i = 0; i < on_line.size(); ++i) {
        if (defines[i] == first) ordered.push_back(on_line[i]);
      }
    }
    on_line = std::move(ordered);
  }
  std::vector<LineOccurrence> out;
  std::set<std::string> seen;
  for (LineOccurrence& occ : on_line) {
    if (seen.insert(occ.symbol).second) out.push_back(std::move(occ));
  }
  return out;
}

// The local symbol's definition in its document, or `fallback`.
SourceRange local_definition(sqlite::Database& db, const query::DocumentRef& document,
                             const std::string& symbol, const SourceRange& fallback) {
  for (const auto& site : query::document_occurrences(db, document, symbol)) {
    if (site.is_definition()) return site.range;
  }
  return fallback;
}

// Why a position in `path` cannot be read: the snapshot's bytes of it
// cannot be had, and a position is read from nothing else.
ToolInputError unreadable_position(sqlite::Database& db, const RepoSnapshot& snapshot,
                                   const std::string& path) {
  if (!snapshot.has_syntax || !declbase::recorded_file_hash(db, path)) {
    return ToolInputError("the snapshot records no text of " + text::quoted(path) +
                          " (the syntax layer left it out), so the name at a position in it "
                          "cannot be read — give the symbol's name");
  }
  return ToolInputError(text::quoted(path) +
                        " changed since the snapshot was taken, and git holds no copy of the "
                        "bytes the snapshot read — give the symbol's name, or indexRepo to "
                        "index the file as it is now");
}

// The text of line `line` (0-based) of the snapshot's `path`, whose source
// is `source` (nullptr when it cannot be had). Throws no_such_line() past
// its end, unreadable_position() without a source.
std::string snapshot_line(sqlite::Database& db, const RepoSnapshot& snapshot,
                          const SourceText* source, const std::string& path, std::int32_t line) {
  if (!source) throw unreadable_position(db, snapshot, path);
  const std::optional<std::string_view> text = line_of(*source, line);
  if (text) return std::string(*text);
  const ToolInputError past = no_such_line(path, std::int64_t{line} + 1);
  if (!source->tree_differs) throw past;
  throw ToolInputError(std::string(past.what()) +
                       " (the snapshot's file; the working tree's changed since)");
}

// What an answer for a position in a file whose working tree differs from
// the snapshot says: the line as the snapshot holds it. nullopt for a file
// the working tree still holds as recorded (or whose bytes were never
// recorded).
std::optional<std::string> changed_file_note(sqlite::Database& db, const RepoSnapshot& snapshot,
                                             const SourceText* source, const SymbolQuery& query) {
  const std::string line = std::to_string(std::int64_t{*query.line} + 1);
  const std::string again = " — indexRepo indexes the file as it is now";
  if (source) {
    if (!source->tree_differs) return std::nullopt;
    std::string note = query.path + " changed since the snapshot was taken: line " + line +
                       " is read as the snapshot holds it";
    if (const std::optional<std::string_view> text = line_of(*source, *query.line)) {
      note += ": " + text::quoted(trimmed_code_line(*text));
    }
    return note + again;
  }
  if (!snapshot.has_syntax || !declbase::recorded_file_hash(db, query.path)) return std::nullopt;
  return query.path + " changed since the snapshot was taken, and git holds no copy of the bytes " +
         "it read: line " + line + " is the snapshot's, which may not be the line the file " +
         "holds now" + again;
}

// What a one-line `range` spans of `line` (the text of the range's line);
// nullopt for a range over several lines, an empty one, or one past the
// line's end.
std::optional<std::string_view> range_text(std::string_view line, const SourceRange& range) {
  if (range.end_line != range.start_line || range.end_character > std::ssize(line) ||
      range.start_character >= range.end_character) {
    return std::nullopt;
  }
  return line.substr(range.start_character, range.end_character - range.start_character);
}

// The text of a one-line `range` of the snapshot's file (a local's name).
std::optional<std::string> written_name(const SourceText* source, const SourceRange& range) {
  if (!source) return std::nullopt;
  const std::optional<std::string_view> line = line_of(*source, range.start_line);
  if (!line) return std::nullopt;
  const std::optional<std::string_view> name = range_text(*line, range);
  if (!name) return std::nullopt;
  return std::string(*name);
}

// Words of the languages that name no symbol.
bool is_keyword(std::string_view word) {
  static const std::set<std::string_view> keywords = {
      "and",      "as",       "async",      "await",  "break",   "case",      "catch",
      "class",    "const",    "continue",   "def",    "default", "del",       "do",
      "elif",     "else",     "enum",       "export", "extends", "false",     "final",
      "finally",  "fn",       "for",        "from",   "func",    "function",  "go",
      "if",       "impl",     "implements", "import", "in",      "interface", "is",
      "let",      "match",    "mut",        "new",    "nil",     "None",      "not",
      "null",     "or",       "package",    "pass",   "private", "protected", "pub",
      "public",   "raise",    "return",     "self",   "static",  "struct",    "super",
      "switch",   "this",     "throw",      "trait",  "true",    "True",      "False",
      "try",      "type",     "typeof",     "use",    "var",     "void",      "while",
      "with",     "yield",    "int",        "char",   "bool",    "auto",      "unsigned",
      "long",     "double",   "float",      "string", "std",     "virtual",   "override",
      "template", "typename", "namespace",  "using"};
  return keywords.contains(word);
}

// The names written on `text`: the one under `character`, or every one in
// order.
std::vector<std::string> names_on_line(const std::string& text,
                                       std::optional<std::int32_t> character) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!symbols::is_name_char(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && symbols::is_name_char(text[end])) ++end;
    const std::string word = text.substr(at, end - at);
    const bool under = character && static_cast<std::size_t>(*character) >= at &&
                       static_cast<std::size_t>(*character) < end;
    if (under) return {word};
    if (!character && !std::isdigit(static_cast<unsigned char>(word[0])) && !is_keyword(word)) {
      out.push_back(word);
    }
    at = end;
  }
  return out;
}

std::string place(const SymbolQuery& query) {
  std::string text = query.path;
  if (query.line) text += ":" + std::to_string(*query.line + 1);
  if (query.character) text += ":" + std::to_string(*query.character);
  return text;
}

// The columns where `name` stands as a whole name on `text`.
std::vector<std::int32_t> name_columns(const std::string& text, const std::string& name) {
  std::vector<std::int32_t> columns;
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if ((at == 0 || !symbols::is_name_char(text[at - 1])) &&
        (end == text.size() || !symbols::is_name_char(text[end]))) {
      columns.push_back(static_cast<std::int32_t>(at));
    }
  }
  return columns;
}

[[noreturn]] void nothing_named_in(sqlite::Database& db, const RepoSnapshot& snapshot,
                                   const SymbolQuery& query) {
  throw ToolMissError(text::quoted(query.name) + " is neither declared nor used in " + query.path +
                      " — leave out path to look for it in the whole repository, or call "
                      "documentSymbols for what the file declares" +
                      other_language_hint(db, snapshot).value_or(""));
}

// True when `match` is declared in `path`, or SCIP records a use of it (or
// of a symbol naming its definition) there; `used` holds the symbols of the
// file's occurrences.
bool in_file(sqlite::Database& db, const SymbolMatch& match, const std::string& path,
             const std::set<std::string>& used) {
  if (match.path == path) return true;
  for (const DefinitionPlace& place : match.further_places) {
    if (place.path == path) return true;
  }
  if (match.source != "scip" || used.empty()) return false;
  for (const std::string& symbol : symbols::same_definition_symbols(db, match.symbol)) {
    if (used.contains(symbol)) return true;
  }
  return false;
}

// True when the working tree's `path`, as the snapshot holds it, has `name`
// written as a whole name.
bool written_in(sqlite::Database& db, const RepoSnapshot& snapshot, const std::string& path,
                const std::string& name) {
  const std::string snapshot_file = symbols::main_database_path(db);
  const std::shared_ptr<const SourceText> source =
      snapshot_source({db, snapshot, snapshot_file, path});
  return source && !name_columns(source->bytes, name).empty();
}

// An import the indexer left unresolved gives the name it binds a symbol
// local to the file: what the import names in the tree answers first
// (import_binding.h). Where its module is a path or a package of the
// repository that holds no such name, or a path that names no file of it,
// or a package it does not declare a dependency on, the resolution says
// so: only a declared dependency's name is defined outside.
void follow_unresolved_import(sqlite::Database& db, const RepoSnapshot& snapshot,
                              const query::DocumentRef& document, const std::string& name,
                              std::optional<std::int32_t> line, Resolution& resolution) {
  CodeContext code(snapshot, db);
  const std::optional<ImportedName> imported = imported_name(code, document.path, line, name);
  if (!imported) return;
  ImportTarget target = import_target(db, snapshot, code, document.path, *imported);
  if (target.matches.empty()) {
    const std::string from = "imported from " + text::quoted(imported->module);
    if (target.in_tree) {
      resolution.unresolved_import =
          from + ", a module of this repository in which the index finds no definition of " +
          text::quoted(imported->name) + " — searchCode finds it as text";
    } else if (!names_dependency(imported->module, declared_dependencies(db, snapshot))) {
      const bool path = imported->module.starts_with('.') || imported->module.starts_with('/');
      resolution.unresolved_import =
          from +
          (path ? ", a path that names no file of this repository"
                : ", which is neither a module of this repository nor a package it depends on") +
          ", and the indexer did not resolve it, so the index cannot tell where " +
          text::quoted(imported->name) +
          " is defined — goToDefinition by the name alone lists its declarations in the tree";
    }
    return;
  }
  resolution.matched_by = std::move(target.how);
  resolution.imported_as = imported->name;
  resolution.note.reset();
  resolution.matches.insert(resolution.matches.begin(),
                            std::make_move_iterator(target.matches.begin()),
                            std::make_move_iterator(target.matches.end()));
}

// The symbols at `query`'s position in the snapshot's file, whose source
// is `source` (nullptr when it cannot be had).
Resolution resolve_recorded_position(sqlite::Database& db, const RepoSnapshot& snapshot,
                                     const SymbolQuery& query, const SourceText* source) {
  const std::int32_t line = *query.line;
  Resolution resolution;
  if (snapshot.has_scip) {
    if (const auto document = query::find_document(db, query.path)) {
      for (const LineOccurrence& occ :
           pointed_first(occurrences_on_line(db, *document, line), line, query.character)) {
        if (occ.symbol.starts_with("local ")) {
          resolution.matches.push_back(local_symbol_match(
              *document, occ.symbol, local_definition(db, *document, occ.symbol, occ.range),
              written_name(source, occ.range).value_or(occ.symbol)));
        } else if (symbols::parse_symbol(occ.symbol)) {
          resolution.matches.push_back(scip_symbol_match(db, occ.symbol));
        }
      }
      if (!resolution.matches.empty() && resolution.matches.front().is_local()) {
        const SymbolMatch& local = resolution.matches.front();
        std::optional<std::int32_t> defined;
        for (const auto& site : query::document_occurrences(db, *document, local.symbol)) {
          if (site.is_definition()) defined = site.range.start_line;
        }
        follow_unresolved_import(db, snapshot, *document, local.name, defined, resolution);
      }
      if (!resolution.matches.empty()) return resolution;
    }
  }
  if (snapshot.has_syntax) {
    CodeContext code(snapshot, db);
    for (const syntax::SyntaxSymbol& row : declbase::file_symbols(db, query.path)) {
      if (row.selection.start_line != line) continue;
      if (query.character && (row.selection.start_character > *query.character ||
                              row.selection.end_character < *query.character)) {
        continue;
      }
      resolution.matches.push_back(syntax_symbol_match(db, code, row));
    }
    if (!resolution.matches.empty()) return resolution;
  }
  // The name written there, looked up as a name.
  const std::string text = snapshot_line(db, snapshot, source, query.path, line);
  for (const std::string& name : names_on_line(text, query.character)) {
    try {
      resolution = resolve_symbol(db, snapshot, SymbolQuery{.name = name});
    } catch (const ToolInputError&) {
      continue;
    }
    resolution.note = "no symbol is recorded at " + place(query) + " — matched by the name " +
                      text::quoted(name) +
                      " written there alone, which may stand for another symbol than these";
    resolution.by_name = true;
    return resolution;
  }
  throw ToolMissError("no symbol at " + place(query) +
                      " — give the line of a name (and its character, counted from 0), or the "
                      "symbol's name" +
                      other_language_hint(db, snapshot).value_or(""));
}

}  // namespace

std::optional<SymbolMatch> scip_definition_at(sqlite::Database& db, const std::string& path,
                                              const SourceRange& range, const std::string& name) {
  const auto document = query::find_document(db, path);
  if (!document) return std::nullopt;
  for (const LineOccurrence& occ : occurrences_on_line(db, *document, range.start_line)) {
    if (!occ.definition || !occ.range.contains(range.start_line, range.start_character)) continue;
    if (occ.symbol.starts_with("local ")) {
      return local_symbol_match(*document, occ.symbol, occ.range, name);
    }
    return scip_symbol_match(db, occ.symbol);
  }
  return std::nullopt;
}

Resolution resolve_position(sqlite::Database& db, const RepoSnapshot& snapshot,
                            const SymbolQuery& query) {
  const std::string snapshot_file = symbols::main_database_path(db);
  require_in_snapshot({db, snapshot, snapshot_file, query.path});
  const std::shared_ptr<const SourceText> source =
      snapshot_source({db, snapshot, snapshot_file, query.path});
  Resolution resolution;
  try {
    resolution = resolve_recorded_position(db, snapshot, query, source.get());
  } catch (const ToolMissError& miss) {
    // What the snapshot cannot know of a file edited since leads.
    const auto changed = changed_file_note(db, snapshot, source.get(), query);
    if (!changed) throw;
    throw ToolMissError(*changed + "; " + miss.what());
  }
  if (const auto changed = changed_file_note(db, snapshot, source.get(), query)) {
    resolution.note = resolution.note ? *resolution.note + " — " + *changed : *changed;
  }
  return resolution;
}

Resolution resolve_in_file(sqlite::Database& db, const RepoSnapshot& snapshot,
                           const SymbolQuery& query) {
  require_in_snapshot({db, snapshot, symbols::main_database_path(db), query.path});
  const std::vector<std::string> segments = symbols::name_segments(query.name);
  if (segments.empty()) nothing_named_in(db, snapshot, query);
  if (query.line) {
    // The name where it is written on the line: the symbol there.
    const std::shared_ptr<const SourceText> source =
        snapshot_source({db, snapshot, symbols::main_database_path(db), query.path});
    const std::string text = snapshot_line(db, snapshot, source.get(), query.path, *query.line);
    for (std::int32_t column : name_columns(text, segments.back())) {
      SymbolQuery at{.path = query.path, .line = query.line, .character = column};
      try {
        Resolution resolution = resolve_position(db, snapshot, at);
        if (!resolution.note) resolution.note = text::quoted(query.name) + " at " + place(at);
        return resolution;
      } catch (const ToolInputError&) {
        continue;
      }
    }
    throw ToolMissError(text::quoted(segments.back()) + " is not written on " + place(query) +
                        " — give the line it stands on, or leave out line to look for it in the "
                        "whole file");
  }
  std::optional<query::DocumentRef> document;
  if (snapshot.has_scip) document = query::find_document(db, query.path);
  std::vector<ScipOccurrence> occurrences;
  if (document) occurrences = query::occurrences_in_lines(db, document->id, 0, INT32_MAX);
  std::set<std::string> used;
  for (const ScipOccurrence& occ : occurrences) used.insert(occ.symbol);
  Resolution resolution;
  try {
    resolution = resolve_symbol(db, snapshot, SymbolQuery{.name = query.name});
  } catch (const ToolInputError&) {
    // Only a symbol local to the file may bear the name.
  }
  // Without SCIP data for the file its uses are unknown: the name written in
  // it stands for the repository's symbols of that name, offered as such.
  if (!document && !resolution.matches.empty() &&
      std::none_of(resolution.matches.begin(), resolution.matches.end(),
                   [&](const SymbolMatch& match) { return match.path == query.path; }) &&
      written_in(db, snapshot, query.path, segments.back())) {
    resolution.note = "no uses are recorded in " + query.path +
                      " (it has no SCIP data) — these are the symbols named " +
                      text::quoted(query.name) + " that its text may use, matched by name alone";
    resolution.by_name = true;
    return resolution;
  }
  std::erase_if(resolution.matches,
                [&](const SymbolMatch& match) { return !in_file(db, match, query.path, used); });
  if (resolution.matches.empty() && document && segments.size() == 1) {
    // A symbol local to the file, by the name written at its definition.
    CodeContext code(snapshot, db);
    std::set<std::string> seen;
    for (const ScipOccurrence& occ : occurrences) {
      if (!occ.symbol.starts_with("local ") || !occ.is_definition()) continue;
      const SourceRange range = query::range_from_wire(occ.range);
      const std::optional<std::string_view> line = code.source_line(query.path, range.start_line);
      if (!line || range_text(*line, range) != segments.back() || !seen.insert(occ.symbol).second) {
        continue;
      }
      resolution.matches.push_back(
          local_symbol_match(*document, occ.symbol, range, segments.back()));
    }
  }
  if (resolution.matches.empty() && document && segments.size() == 1) {
    follow_unresolved_import(db, snapshot, *document, segments.back(), std::nullopt, resolution);
  }
  if (resolution.matches.empty()) nothing_named_in(db, snapshot, query);
  return resolution;
}

}  // namespace dravik::server
