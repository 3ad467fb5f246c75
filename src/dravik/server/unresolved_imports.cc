#include "dravik/server/unresolved_imports.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "dravik/base/text.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/code_context.h"
#include "dravik/server/import_binding.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/unpacker/line_columns.h"

namespace dravik::server {
namespace {

// The most paths a note names.
constexpr std::size_t kNamedFiles = 5;

bool is_name_byte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// True when `text` writes `name` as a whole name somewhere.
bool writes_name(std::string_view text, std::string_view name) {
  for (std::size_t at = text.find(name); at != std::string_view::npos;
       at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if ((at == 0 || !is_name_byte(text[at - 1])) &&
        (end == text.size() || !is_name_byte(text[end])))
      return true;
  }
  return false;
}

// True when `target` is a SCIP symbol of scip-typescript that its file
// declares at the top level of its module.
bool importable(const SymbolMatch& target) {
  if (target.source != "scip" || target.is_local() || !target.defined_here() ||
      !target.symbol.starts_with("scip-typescript ")) {
    return false;
  }
  const std::optional<symbols::ParsedSymbol> parsed = symbols::parse_symbol(target.symbol);
  return parsed && !parsed->parents.empty() &&
         parsed->parents.back() == std::filesystem::path(target.path).filename().string();
}

// The snapshot's TypeScript and JavaScript files other than `except`.
std::vector<std::string> script_files(sqlite::Database& db, const std::string& except) {
  auto rows = db.prepare(
      "SELECT file_path FROM syntax_files WHERE in_scope = 1 AND language IN "
      "('typescript', 'tsx', 'javascript') AND file_path <> ? ORDER BY file_path");
  rows.bind_all(except);
  std::vector<std::string> out;
  while (rows.step()) out.push_back(rows.column_text(0));
  return out;
}

// The symbol SCIP records where `site` writes the imported name; "" when
// the file has no SCIP data or none is recorded there.
std::string recorded_symbol(sqlite::Database& db, CodeContext& code, const std::string& path,
                            const ImportSite& site) {
  const std::optional<query::DocumentRef> document = query::find_document(db, path);
  const std::optional<std::string_view> line = code.source_line(path, site.line);
  if (!document || !line) return "";
  const std::optional<std::int32_t> character =
      unpacker::LineColumns(*line, unpacker::ColumnUnit::utf16_units)
          .unit_column(0, site.byte_column);
  if (!character) return "";
  for (const unpacker::ScipOccurrence& occ :
       query::occurrences_in_lines(db, document->id, site.line, site.line)) {
    const query::SourceRange range = query::range_from_wire(occ.range);
    if (range.start_line == site.line && range.start_character == *character) return occ.symbol;
  }
  return "";
}

void add_once(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'".
std::string quoted_choices(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += i + 1 == values.size() ? " or " : ", ";
    out += text::quoted(values[i]);
  }
  return out;
}

// "a.ts, b.ts", with ", …" past kNamedFiles.
std::string first_paths(const std::vector<std::string>& paths) {
  std::string out;
  for (std::size_t i = 0; i < paths.size() && i < kNamedFiles; ++i) {
    if (i > 0) out += ", ";
    out += paths[i];
  }
  if (paths.size() > kNamedFiles) out += ", …";
  return out;
}

std::string files(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " file imports " : " files import ");
}

}  // namespace

UnresolvedImports unresolved_imports(sqlite::Database& db, const RepoSnapshot& snapshot,
                                     const SymbolMatch& target,
                                     const std::vector<std::string>& group,
                                     const std::function<bool(std::string_view)>& wanted) {
  UnresolvedImports found;
  if (!snapshot.has_syntax || !importable(target)) return found;
  const auto ours = [&](const SymbolMatch& match) {
    return std::find(group.begin(), group.end(), match.symbol) != group.end() ||
           (match.path == target.path && match.range.start_line == target.range.start_line);
  };
  // Reads files the answer does not show: their lines stay out of its
  // "codeNote".
  CodeContext code(snapshot, db);
  for (const std::string& path : script_files(db, target.path)) {
    if (!wanted(path)) continue;
    const std::optional<std::string_view> text = code.source_text(path);
    if (!text || !writes_name(*text, target.name) || !writes_name(*text, "import")) continue;
    for (const ImportSite& site : imports_of(code, path, target.name)) {
      const std::string recorded = recorded_symbol(db, code, path, site);
      if (std::find(group.begin(), group.end(), recorded) != group.end()) continue;
      const ImportTarget leads_to = import_target(db, snapshot, code, path, site.imported);
      if (std::any_of(leads_to.matches.begin(), leads_to.matches.end(), ours)) {
        add_once(found.followed, path);
        add_once(found.followed_modules, site.imported.module);
      } else if (!leads_to.in_tree && (recorded.empty() || recorded.starts_with("local "))) {
        add_once(found.unknown, path);
        add_once(found.unknown_modules, site.imported.module);
      }
    }
  }
  return found;
}

void add_unresolved_imports_note(Json& answer, const std::string& name,
                                 const UnresolvedImports& found, std::string_view uses) {
  std::vector<std::string> parts;
  if (!found.followed.empty()) {
    parts.push_back(files(found.followed.size()) + text::quoted(name) + " from " +
                    quoted_choices(found.followed_modules) +
                    (found.followed_modules.size() == 1 ? ", a module" : ", modules") +
                    " of this repository that the indexer did not resolve, so their " +
                    std::string(uses) +
                    " of it are not counted here: " + first_paths(found.followed));
  }
  if (!found.unknown.empty()) {
    parts.push_back(files(found.unknown.size()) + "a " + text::quoted(name) + " from " +
                    quoted_choices(found.unknown_modules) +
                    ", which neither this repository nor the indexer resolves, so the index "
                    "cannot tell whether their " +
                    std::string(uses) + " are of it: " + first_paths(found.unknown));
  }
  if (parts.empty()) return;
  std::string note = parts.front();
  if (parts.size() > 1) note += "; " + parts.back();
  answer["unresolvedImportsNote"] = std::move(note);
}

}  // namespace dravik::server
