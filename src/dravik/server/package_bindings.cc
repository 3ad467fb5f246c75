#include "dravik/server/package_bindings.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <set>

#include "dravik/base/text.h"
#include "dravik/query/definitions.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/package_modules.h"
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
  std::vector<std::string> dirs = path_directories(binder);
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

// The package a star re-export of another package names (`export * from
// "@scope/core"`), or nullopt for any other line.
std::optional<std::string> starred_package(std::string_view line) {
  // Every line of a searched module comes here: most are let go unsplit.
  if (line.find("export") == std::string_view::npos) return std::nullopt;
  const std::vector<std::string> words = text::split(line);
  if (words.size() < 4 || words[0] != "export" || words[1] != "*" || words[2] != "from") {
    return std::nullopt;
  }
  const std::string_view quoted = words[3];
  const std::size_t close = quoted.find(quoted.front(), 1);
  if ((quoted.front() != '"' && quoted.front() != '\'') || close == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view name = quoted.substr(1, close - 1);
  if (name.empty() || name.front() == '.' || name.front() == '/') return std::nullopt;
  return std::string(name);
}

class BindingSearch {
 public:
  BindingSearch(sqlite::Database& db, CodeContext& code, const PackageModules& modules,
                std::string leaf)
      : db_(db), code_(code), modules_(modules), leaf_(std::move(leaf)) {}

  // What the package's module in `document` binds to the leaf name.
  std::vector<PackageBinding> search_package(const query::DocumentRef& document) {
    package_ = document.path;
    search(document, 0);
    return std::move(found_);
  }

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
        } else if (parsed->kind == DescriptorKind::NAMESPACE && line &&
                   range.start_character < std::ssize(*line) &&
                   bound_name(*line, range.start_character) == leaf_) {
          // A TypeScript namespace: `import * as z from "./external"`,
          // `export { z }`, `export * as z from "./external"`.
          bound = add(occ.symbol);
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
    // A re-export of another package of the repository, whose specifier
    // the indexer may leave without an occurrence.
    for (std::int32_t line = 0; auto text = code_.source_line(document.path, line); ++line) {
      if (const auto package = starred_package(*text)) {
        for (const NamedModule& entry : modules_.named(symbols::name_segments(*package))) {
          search(entry.document, depth + 1);
        }
      }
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
  const PackageModules& modules_;
  const std::string leaf_;
  std::string package_;  // the path of the package's module searched
  std::set<std::int64_t> searched_;
  std::vector<PackageBinding> found_;
};

// What the modules `named` bind to `leaf`, each symbol once, with
// `members` after it.
std::vector<PackageBinding> bound_in(sqlite::Database& db, CodeContext& code,
                                     const PackageModules& modules,
                                     const std::vector<NamedModule>& named, const std::string& leaf,
                                     const std::vector<std::string>& members) {
  std::vector<PackageBinding> found;
  for (const NamedModule& module : named) {
    BindingSearch search(db, code, modules, leaf);
    for (PackageBinding& binding : search.search_package(module.document)) {
      const bool known = std::any_of(found.begin(), found.end(), [&](const PackageBinding& each) {
        return each.symbol == binding.symbol;
      });
      if (known) continue;
      binding.name = leaf;
      binding.exact_case = module.exact_case;
      binding.members = members;
      found.push_back(std::move(binding));
    }
  }
  return found;
}

bool is_namespace(const PackageBinding& binding) {
  const std::optional<ParsedSymbol> parsed = symbols::parse_symbol(binding.symbol);
  return parsed && parsed->kind == DescriptorKind::NAMESPACE;
}

// The bindings with the members after a namespace they bind (`z` of
// `import * as z`) read as what that namespace's module binds to them, in
// turn ("zod.z.string": the `string` of the module z stands for).
std::vector<PackageBinding> through_namespaces(sqlite::Database& db, CodeContext& code,
                                               const PackageModules& modules,
                                               std::vector<PackageBinding> found) {
  for (int depth = 0; depth < kStarDepth; ++depth) {
    std::vector<PackageBinding> next;
    bool expanded = false;
    for (PackageBinding& binding : found) {
      const auto site = is_namespace(binding) && !binding.members.empty()
                            ? query::first_definition(db, binding.symbol)
                            : std::nullopt;
      if (!site) {
        next.push_back(std::move(binding));
        continue;
      }
      expanded = true;
      const std::vector<std::string> rest(binding.members.begin() + 1, binding.members.end());
      for (PackageBinding& inner :
           bound_in(db, code, modules, {{site->document, binding.exact_case}},
                    binding.members.front(), rest)) {
        next.push_back(std::move(inner));
      }
    }
    found = std::move(next);
    if (!expanded) break;
  }
  return found;
}

}  // namespace

std::vector<PackageBinding> package_bindings(sqlite::Database& db, const RepoSnapshot& snapshot,
                                             CodeContext& code, std::string_view name) {
  const std::vector<std::string> segments = symbols::name_segments(name);
  if (segments.size() < 2) return {};
  const std::shared_ptr<const PackageModules> modules = PackageModules::of(db, snapshot);
  // The longest prefix that names a module binding the next segment.
  for (std::size_t bound = segments.size() - 1; bound >= 1; --bound) {
    const std::vector<std::string> prefix(segments.begin(), segments.begin() + bound);
    const std::vector<std::string> members(segments.begin() + bound + 1, segments.end());
    std::vector<PackageBinding> found =
        bound_in(db, code, *modules, modules->named(prefix), segments[bound], members);
    if (!found.empty()) return through_namespaces(db, code, *modules, std::move(found));
  }
  return {};
}

std::vector<PackageBinding> namespace_bindings(sqlite::Database& db, const RepoSnapshot& snapshot,
                                               CodeContext& code, std::string_view name) {
  const std::vector<std::string> segments = symbols::name_segments(name);
  if (segments.size() < 2) return {};
  const std::shared_ptr<const PackageModules> modules = PackageModules::of(db, snapshot);
  const std::vector<std::string> members(segments.begin() + 1, segments.end());
  for (const std::vector<std::string>& package : modules->package_names()) {
    std::vector<PackageBinding> found =
        bound_in(db, code, *modules, modules->named(package), segments.front(), members);
    std::erase_if(found, [](const PackageBinding& binding) { return !is_namespace(binding); });
    if (!found.empty()) return through_namespaces(db, code, *modules, std::move(found));
  }
  return {};
}

}  // namespace dravik::server
