#include "dravik/server/package_bindings.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <set>

#include "dravik/base/text.h"
#include "dravik/query/definitions.h"
#include "dravik/query/occurrences.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/symbols/spelling.h"
#include "dravik/unpacker/symbol_roles.h"

namespace dravik::server {
namespace {

using symbols::DescriptorKind;
using symbols::ParsedSymbol;

// How many star imports deep a name is followed.
constexpr int kStarDepth = 8;

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// True for the file of a package's own module.
bool is_package_module(std::string_view path) {
  const std::string_view file = path.substr(path.rfind('/') + 1);
  if (file == "__init__.py" || file == "__init__.pyi") return true;
  static const std::set<std::string_view> index_files = {"index.ts",  "index.tsx", "index.mts",
                                                         "index.cts", "index.js",  "index.jsx",
                                                         "index.mjs", "index.cjs"};
  return index_files.contains(file);
}

// The directories of a module's path, outermost first.
std::vector<std::string> directories(std::string_view path) {
  std::vector<std::string> parts = split_path(path);
  parts.pop_back();
  return parts;
}

// True for the symbol of a module: Python's "`pkg.mod`/__init__:", a file's
// namespace "src/`index.ts`/".
bool is_module(const ParsedSymbol& parsed) {
  return parsed.kind == DescriptorKind::NAMESPACE ||
         (parsed.kind == DescriptorKind::META && parsed.name == "__init__");
}

// The enclosing names of what a module defines.
std::vector<std::string> module_scope(const ParsedSymbol& module) {
  std::vector<std::string> scope = module.parents;
  if (module.kind == DescriptorKind::NAMESPACE) scope.push_back(module.name);
  return scope;
}

// The first line of the top-level statement around 0-based `line`: the
// nearest line at or above it that starts with no blank.
std::optional<std::string_view> statement_start(CodeContext& code, const std::string& path,
                                                std::int32_t line) {
  for (std::int32_t at = line; at >= 0; --at) {
    const std::optional<std::string_view> text = code.source_line(path, at);
    if (!text) return std::nullopt;
    if (!text->empty() && !std::isspace(static_cast<unsigned char>(text->front()))) return text;
  }
  return std::nullopt;
}

// True for a re-export statement: "export {", "export type {", "export *".
bool is_reexport(std::string_view statement) {
  const std::vector<std::string> words = text::split(statement);
  if (words.empty() || words[0] != "export") return false;
  const std::string next = words.size() > 1 ? words[1] : "";
  const std::string after = words.size() > 2 ? words[2] : "";
  return next.starts_with("{") || next.starts_with("*") ||
         (next == "type" && after.starts_with("{"));
}

// True for a statement that binds every name of a module: `from m import *`,
// `export * from "m"` (but not `export * as ns from "m"`).
bool is_star_statement(std::string_view statement) {
  const std::string text(statement);
  if (text.find("* as") != std::string::npos) return false;
  return text.find("import *") != std::string::npos || text.find("export *") != std::string::npos;
}

// The name an import or re-export that starts at `at` binds: the name
// written there, or the one after " as " (`get as fetch`, `default as X`).
std::string bound_name(std::string_view line, std::size_t at) {
  auto name_at = [&](std::size_t from) {
    std::size_t end = from;
    while (end < line.size() && symbols::is_name_char(line[end])) ++end;
    return std::string(line.substr(from, end - from));
  };
  const std::string written = name_at(at);
  const std::vector<std::string> words = text::split(line.substr(at + written.size()));
  if (words.size() < 2 || words[0] != "as") return written;
  const std::string alias = name_at(line.find(words[1], at + written.size()));
  return alias.empty() ? written : alias;
}

// The module path of a Python relative star import `from ..pkg.mod import *`
// written in `binder`: the files it may be, or none for an absolute import.
std::vector<std::string> relative_module_files(std::string_view line, const std::string& binder) {
  const std::vector<std::string> words = text::split(line);
  if (words.size() < 4 || words[0] != "from" || words[2] != "import" || words[3] != "*") return {};
  std::string_view module = words[1];
  std::size_t dots = 0;
  while (dots < module.size() && module[dots] == '.') ++dots;
  if (dots == 0) return {};
  std::vector<std::string> dirs = directories(binder);
  for (std::size_t up = 1; up < dots; ++up) {
    if (dirs.empty()) return {};
    dirs.pop_back();
  }
  std::string path;
  for (const std::string& dir : dirs) path += dir + "/";
  std::string rest(module.substr(dots));
  std::replace(rest.begin(), rest.end(), '.', '/');
  if (rest.empty()) return {path + "__init__.py"};
  return {path + rest + ".py", path + rest + "/__init__.py"};
}

class BindingSearch {
 public:
  BindingSearch(sqlite::Database& db, CodeContext& code, std::string leaf)
      : db_(db), code_(code), leaf_(std::move(leaf)) {}

  // Follows the bindings of the package's module in `document`.
  void search_package(const query::DocumentRef& document) {
    package_ = document.path;
    search(document, 0);
  }

  std::vector<PackageBinding> take() { return std::move(found_); }

 private:
  // Follows the bindings of the module in `document`: what it defines or
  // binds under the leaf name, else what the modules it star-imports do.
  void search(const query::DocumentRef& document, int depth) {
    if (!searched_.insert(document.id).second) return;
    const std::vector<unpacker::ScipOccurrence> occurrences =
        query::occurrences_in_lines(db_, document.id, 0, INT32_MAX);
    std::optional<std::vector<std::string>> scope;
    std::vector<std::string> starred;  // module symbols, or file paths
    bool bound = false;
    for (const unpacker::ScipOccurrence& occ : occurrences) {
      if (occ.symbol.empty() || occ.symbol.starts_with("local ")) continue;
      const std::optional<ParsedSymbol> parsed = symbols::parse_symbol(occ.symbol);
      if (!parsed) continue;
      const query::SourceRange range = query::range_from_wire(occ.range);
      if (occ.is_definition()) {
        if (is_module(*parsed)) {
          if (!scope) scope = module_scope(*parsed);
        } else if (parsed->name == leaf_ && scope && parsed->parents == *scope &&
                   symbols::is_declaration(parsed->name, parsed->kind)) {
          bound = add(occ.symbol);
        }
        continue;
      }
      const std::optional<std::string_view> line =
          range.start_line == range.end_line ? code_.source_line(document.path, range.start_line)
                                             : std::nullopt;
      if (is_module(*parsed)) {
        if (line && is_star_statement(*line)) {
          std::vector<std::string> files = relative_module_files(*line, document.path);
          if (files.empty()) files.push_back(occ.symbol);
          starred.insert(starred.end(), files.begin(), files.end());
        }
        continue;
      }
      if (!symbols::is_declaration(parsed->name, parsed->kind)) continue;
      const bool imported = (occ.symbol_roles & unpacker::SymbolRoles::IMPORT) != 0;
      if (!line) {
        // Without the text: an import of the symbol under its own name.
        if (imported && parsed->name == leaf_) bound = add(occ.symbol);
        continue;
      }
      if (range.start_character >= std::ssize(*line) ||
          bound_name(*line, range.start_character) != leaf_) {
        continue;
      }
      if (imported ||
          is_reexport(statement_start(code_, document.path, range.start_line).value_or(""))) {
        bound = add(occ.symbol);
      }
    }
    if (bound || depth == kStarDepth) return;
    for (const std::string& module : starred) {
      if (auto found = module_document(module)) search(*found, depth + 1);
    }
  }

  bool add(const std::string& symbol) {
    const bool known = std::any_of(found_.begin(), found_.end(), [&](const PackageBinding& each) {
      return each.symbol == symbol;
    });
    if (!known) found_.push_back({symbol, package_});
    return true;
  }

  // The document of a module symbol, or of a file path. A Python module
  // that imports resolved to an installed copy of the package is looked up
  // by its dotted name, below the root or src/.
  std::optional<query::DocumentRef> module_document(const std::string& module) {
    const std::optional<ParsedSymbol> parsed = symbols::parse_symbol(module);
    if (!parsed) return query::find_document(db_, module);
    if (const auto site = query::first_definition(db_, module)) return site->document;
    if (parsed->kind != DescriptorKind::META || parsed->parents.size() != 1) return std::nullopt;
    std::string path = parsed->parents.front();
    std::replace(path.begin(), path.end(), '.', '/');
    for (const std::string root : {"", "src/"}) {
      for (const std::string suffix : {".py", "/__init__.py"}) {
        if (auto found = query::find_document(db_, root + path + suffix)) return found;
      }
    }
    return std::nullopt;
  }

  sqlite::Database& db_;
  CodeContext& code_;
  const std::string leaf_;
  std::string package_;  // the path of the package's module searched
  std::set<std::int64_t> searched_;
  std::vector<PackageBinding> found_;
};

// The package modules of the documents; of a module and its stub
// (__init__.py and __init__.pyi) the module, which the stub declares.
std::vector<query::DocumentRef> package_modules(sqlite::Database& db) {
  std::vector<query::DocumentRef> out;
  auto rows = db.prepare("SELECT id, relative_path FROM documents ORDER BY relative_path");
  while (rows.step()) {
    std::string path = rows.column_text(1);
    if (!is_package_module(path)) continue;
    if (path.ends_with(".pyi") && !out.empty() && out.back().path + "i" == path) continue;
    out.push_back({rows.column_int64(0), std::move(path)});
  }
  return out;
}

// The package of the symbols `document` defines ("" when it defines none).
std::string defined_package(sqlite::Database& db, const query::DocumentRef& document) {
  for (const unpacker::ScipOccurrence& occ :
       query::occurrences_in_lines(db, document.id, 0, INT32_MAX)) {
    if (!occ.is_definition()) continue;
    if (const auto parsed = symbols::parse_symbol(occ.symbol)) return parsed->package;
  }
  return "";
}

// The package modules that `prefix` names: by their directories, else, for
// a one-segment prefix, the outermost modules of the package of that name.
std::vector<query::DocumentRef> named_modules(sqlite::Database& db,
                                              const std::vector<std::string>& prefix) {
  const std::vector<query::DocumentRef> modules = package_modules(db);
  std::vector<query::DocumentRef> named;
  for (const query::DocumentRef& module : modules) {
    if (symbols::ends_with_segments(directories(module.path), prefix)) named.push_back(module);
  }
  if (!named.empty() || prefix.size() != 1) return named;
  for (const query::DocumentRef& module : modules) {
    const std::vector<std::string> dirs = directories(module.path);
    const bool outermost = std::none_of(modules.begin(), modules.end(), [&](const auto& other) {
      const std::vector<std::string> above = directories(other.path);
      return above.size() < dirs.size() && std::equal(above.begin(), above.end(), dirs.begin());
    });
    if (outermost && defined_package(db, module) == prefix.front()) named.push_back(module);
  }
  return named;
}

}  // namespace

std::vector<PackageBinding> package_bindings(sqlite::Database& db, CodeContext& code,
                                             std::string_view name) {
  std::vector<std::string> segments = symbols::name_segments(name);
  if (segments.size() < 2) return {};
  std::string leaf = std::move(segments.back());
  segments.pop_back();
  BindingSearch search(db, code, std::move(leaf));
  for (const query::DocumentRef& module : named_modules(db, segments))
    search.search_package(module);
  return search.take();
}

}  // namespace dravik::server
