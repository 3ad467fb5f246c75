#include "dravik/server/symbol_position.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

#include "dravik/base/text.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/scip_matches.h"
#include "dravik/server/syntax_matches.h"
#include "dravik/symbols/parse_symbol.h"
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

// The occurrence the position points at first, then the others of the line
// (each symbol once): under the character the narrowest; without one, the
// definitions before the uses.
std::vector<LineOccurrence> pointed_first(std::vector<LineOccurrence> on_line, std::int32_t line,
                                          std::optional<std::int32_t> character) {
  if (character) {
    auto under = [&](const LineOccurrence& occ) { return occ.range.contains(line, *character); };
    auto narrowest = on_line.end();
    for (auto at = on_line.begin(); at != on_line.end(); ++at) {
      if (!under(*at)) continue;
      if (narrowest == on_line.end() ||
          at->range.end_character - at->range.start_character <
              narrowest->range.end_character - narrowest->range.start_character) {
        narrowest = at;
      }
    }
    if (narrowest == on_line.end()) return {};
    std::rotate(on_line.begin(), narrowest, narrowest + 1);
  } else {
    std::stable_partition(on_line.begin(), on_line.end(),
                          [](const LineOccurrence& occ) { return occ.definition; });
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

// The text of line `line` (0-based) of a file of the working tree.
std::optional<std::string> working_tree_line(const RepoSnapshot& snapshot, const std::string& path,
                                             std::int32_t line) {
  std::ifstream in(std::filesystem::path(snapshot.repo.path) / path, std::ios::binary);
  std::string text;
  for (std::int32_t i = 0; i <= line; ++i) {
    if (!std::getline(in, text)) return std::nullopt;
  }
  return text;
}

// The text of a one-line `range` in the working tree (a local's name).
std::optional<std::string> written_name(const RepoSnapshot& snapshot, const std::string& path,
                                        const SourceRange& range) {
  const auto text = working_tree_line(snapshot, path, range.start_line);
  if (!text || range.end_line != range.start_line || range.end_character > std::ssize(*text) ||
      range.start_character >= range.end_character) {
    return std::nullopt;
  }
  return text->substr(range.start_character, range.end_character - range.start_character);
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
  std::string text = query.path + ":" + std::to_string(query.line + 1);
  if (query.character) text += ":" + std::to_string(*query.character);
  return text;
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
  Resolution resolution;
  if (snapshot.has_scip) {
    if (const auto document = query::find_document(db, query.path)) {
      for (const LineOccurrence& occ : pointed_first(occurrences_on_line(db, *document, query.line),
                                                     query.line, query.character)) {
        if (occ.symbol.starts_with("local ")) {
          resolution.matches.push_back(local_symbol_match(
              *document, occ.symbol, local_definition(db, *document, occ.symbol, occ.range),
              written_name(snapshot, query.path, occ.range).value_or(occ.symbol)));
        } else if (symbols::parse_symbol(occ.symbol)) {
          resolution.matches.push_back(scip_symbol_match(db, occ.symbol));
        }
      }
      if (!resolution.matches.empty()) return resolution;
    }
  }
  if (snapshot.has_syntax) {
    CodeContext code(snapshot, db);
    for (const syntax::SyntaxSymbol& row : declbase::file_symbols(db, query.path)) {
      if (row.selection.start_line != query.line) continue;
      if (query.character && (row.selection.start_character > *query.character ||
                              row.selection.end_character < *query.character)) {
        continue;
      }
      resolution.matches.push_back(syntax_symbol_match(db, code, row));
    }
    if (!resolution.matches.empty()) return resolution;
  }
  // The name written there, looked up as a name.
  const std::optional<std::string> text = working_tree_line(snapshot, query.path, query.line);
  if (!text) {
    throw no_such_line(query.path, std::int64_t{query.line} + 1);
  }
  for (const std::string& name : names_on_line(*text, query.character)) {
    try {
      resolution = resolve_symbol(db, snapshot, SymbolQuery{.name = name});
    } catch (const ToolInputError&) {
      continue;
    }
    resolution.note = "the name " + text::quoted(name) + " at " + place(query);
    return resolution;
  }
  throw ToolInputError("no symbol at " + place(query) +
                       " — give the line of a name (and its character, counted from 0), or the "
                       "symbol's name");
}

}  // namespace dravik::server
