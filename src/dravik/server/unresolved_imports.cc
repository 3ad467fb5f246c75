#include "dravik/server/unresolved_imports.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "dravik/base/named_list.h"
#include "dravik/base/text.h"
#include "dravik/foreman/scip/typescript_workspace.h"
#include "dravik/query/definitions.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/code_context.h"
#include "dravik/server/import_binding.h"
#include "dravik/symbols/database_path.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/path_cache.h"
#include "dravik/symbols/same_definition.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/unpacker/line_columns.h"

namespace dravik::server {
namespace {

// The most paths, and modules, a note names.
constexpr std::size_t kNamedFiles = 5;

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

// An import the indexer did not resolve to a definition of the tree: the
// file and what it imports.
struct UnresolvedSite {
  std::string path;
  ImportedName imported;
  // The indexer gave it a symbol defined outside the repository (a
  // dependency's, or an installed copy of the repository's own package).
  bool outside = false;
};

// The imports of a snapshot's TypeScript and JavaScript files where SCIP
// records no symbol the repository defines (a symbol local to the file, one
// defined outside, or none: no SCIP data for the file), by the name
// imported. Every file is parsed once per snapshot.
using UnresolvedSites = std::unordered_map<std::string, std::vector<UnresolvedSite>>;

// What the import of each site leads to in the tree (import_target), kept
// once asked: the snapshot never changes.
class ImportTargets {
 public:
  ImportTarget of(sqlite::Database& db, const RepoSnapshot& snapshot, CodeContext& code,
                  const UnresolvedSite& site) {
    {
      std::lock_guard lock(mutex_);
      if (auto known = targets_.find(&site); known != targets_.end()) return known->second;
    }
    ImportTarget target = import_target(db, snapshot, code, site.path, site.imported);
    std::lock_guard lock(mutex_);
    return targets_.try_emplace(&site, std::move(target)).first->second;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const UnresolvedSite*, ImportTarget> targets_;
};

// A snapshot's unresolved imports, with what they lead to as asked.
struct SnapshotImports {
  UnresolvedSites sites;
  // The packages its package.json files declare it depends on, and those
  // they name: its own.
  std::set<std::string> dependencies;
  std::set<std::string> own_packages;
  std::shared_ptr<ImportTargets> targets = std::make_shared<ImportTargets>();

  // True when `module` is a package the repository depends on, or one of
  // Node's own ("node:fs"): what it binds is no definition of the tree.
  bool is_dependency(const std::string& module) const {
    return names_dependency(module, dependencies);
  }

  // True when `module` is one of the repository's own packages ("@acme/lib")
  // or a subpath of one ("zod/v3").
  bool is_own_package(const std::string& module) const {
    return !module.starts_with('.') &&
           own_packages.contains(foreman::split_package_specifier(module).first);
  }
};

SnapshotImports unresolved_sites(sqlite::Database& db, const RepoSnapshot& snapshot) {
  SnapshotImports imports;
  UnresolvedSites& out = imports.sites;
  std::unordered_map<std::string, bool> defined_here;  // by symbol, read once
  // Reads files no answer shows: their lines stay out of every "codeNote".
  CodeContext code(snapshot, db);
  syntax::ParserPool pool;
  imports.dependencies = declared_dependencies(db, snapshot);
  imports.own_packages = own_packages(db, snapshot);
  auto rows = db.prepare(
      "SELECT file_path FROM syntax_files WHERE in_scope = 1 AND language IN "
      "('typescript', 'tsx', 'javascript') ORDER BY file_path");
  while (rows.step()) {
    const std::string path = rows.column_text(0);
    const std::vector<ImportSite> sites = named_imports(code, pool, path);
    if (sites.empty()) continue;
    const std::optional<query::DocumentRef> document = query::find_document(db, path);
    std::vector<unpacker::ScipOccurrence> recorded;
    if (document) {
      const auto [first, last] = std::minmax_element(
          sites.begin(), sites.end(),
          [](const ImportSite& a, const ImportSite& b) { return a.line < b.line; });
      recorded = query::occurrences_in_lines(db, document->id, first->line, last->line);
    }
    for (const ImportSite& site : sites) {
      const std::optional<std::string_view> line = code.source_line(path, site.line);
      // SCIP counts a line's characters in UTF-16 units.
      const std::int32_t character =
          line ? unpacker::LineColumns(*line, unpacker::ColumnUnit::utf16_units)
                     .unit_column(0, site.byte_column)
                     .value_or(-1)
               : -1;
      const auto at =
          std::find_if(recorded.begin(), recorded.end(), [&](const unpacker::ScipOccurrence& occ) {
            const query::SourceRange range = query::range_from_wire(occ.range);
            return range.start_line == site.line && range.start_character == character;
          });
      bool outside = false;
      if (at != recorded.end() && !at->symbol.starts_with("local ")) {
        auto [known, added] = defined_here.try_emplace(at->symbol);
        if (added) known->second = query::definition_path(db, at->symbol).has_value();
        if (known->second) continue;
        outside = true;
      }
      out[site.imported.name].push_back({path, site.imported, outside});
    }
  }
  return imports;
}

void add_once(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'"; past kNamedFiles, the first
// ones and "or others".
std::string quoted_choices(const std::vector<std::string>& values) {
  const std::size_t shown = std::min(values.size(), kNamedFiles);
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += i + 1 == values.size() ? " or " : ", ";
    out += text::quoted(values[i]);
  }
  if (shown < values.size()) out += " or others";
  return out;
}

// "a.ts, b.ts", with ", …" past kNamedFiles.
std::string first_paths(const std::vector<std::string>& paths) {
  return text::first_and_ellipsis(paths, kNamedFiles, paths.size());
}

std::string importing(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " file imports " : " files import ");
}

}  // namespace

UnresolvedImports unresolved_imports(sqlite::Database& db, const RepoSnapshot& snapshot,
                                     const SymbolMatch& target,
                                     const std::function<bool(std::string_view)>& wanted,
                                     const std::optional<std::string>& imported_as) {
  UnresolvedImports found;
  if (!snapshot.has_syntax) return found;
  if (importable(target)) {
    found.name = target.name;
  } else if (imported_as) {
    found.name = *imported_as;
  } else {
    return found;
  }
  static symbols::PathCache<SnapshotImports> cache(symbols::NAME_MAP_CACHE_MAX_SIZE);
  const std::shared_ptr<const SnapshotImports> imports = cache.get_or_build(
      symbols::main_database_path(db), [&] { return unresolved_sites(db, snapshot); });
  const auto named = imports->sites.find(found.name);
  if (named == imports->sites.end()) return found;
  const std::vector<std::string> group = symbols::same_definition_symbols(db, target.symbol);
  const auto ours = [&](const SymbolMatch& match) {
    return std::find(group.begin(), group.end(), match.symbol) != group.end() ||
           (match.path == target.path && match.range.start_line == target.range.start_line);
  };
  CodeContext code(snapshot, db);
  for (const UnresolvedSite& site : named->second) {
    if (site.path == target.path || !wanted(site.path)) continue;
    const ImportTarget leads_to = imports->targets->of(db, snapshot, code, site);
    if (std::any_of(leads_to.matches.begin(), leads_to.matches.end(), ours)) {
      add_once(found.followed, site.path);
      add_once(found.followed_modules, site.imported.module);
    } else if (leads_to.matches.empty() && imports->is_own_package(site.imported.module)) {
      // Whatever the indexer made of it, the package is the tree's own.
      add_once(found.unplaced, site.path);
      add_once(found.unplaced_modules, site.imported.module);
    } else if (!leads_to.in_tree && !site.outside &&
               !imports->is_dependency(site.imported.module)) {
      add_once(found.unknown, site.path);
      add_once(found.unknown_modules, site.imported.module);
    }
  }
  return found;
}

void add_unresolved_imports_note(Json& answer, const UnresolvedImports& found,
                                 std::string_view uses) {
  const std::string& name = found.name;
  std::string note;
  if (!found.followed.empty()) {
    note = importing(found.followed.size()) + text::quoted(name) + " from " +
           quoted_choices(found.followed_modules) +
           (found.followed_modules.size() == 1 ? ", a module" : ", modules") +
           " of this repository that the indexer did not resolve, so their " + std::string(uses) +
           " of it are not counted here: " + first_paths(found.followed);
  }
  if (!found.unplaced.empty()) {
    if (!note.empty()) note += "; ";
    note += importing(found.unplaced.size()) + "a " + text::quoted(name) + " from " +
            quoted_choices(found.unplaced_modules) +
            (found.unplaced_modules.size() == 1 ? ", a package" : ", packages") +
            " of this repository in which the index finds no definition of it, and the indexer "
            "did not resolve it, so the index cannot tell whether their " +
            std::string(uses) + " are of it: " + first_paths(found.unplaced);
  }
  if (!found.unknown.empty()) {
    if (!note.empty()) note += "; ";
    note += importing(found.unknown.size()) + "a " + text::quoted(name) + " from " +
            quoted_choices(found.unknown_modules) +
            ", which is neither a module of this repository nor a package it depends on, and the "
            "indexer did not resolve it, so the index cannot tell whether their " +
            std::string(uses) + " are of it: " + first_paths(found.unknown);
  }
  if (!note.empty()) answer["unresolvedImportsNote"] = std::move(note);
}

}  // namespace dravik::server
