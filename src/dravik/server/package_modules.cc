/*
 * Finds the repository files that act as a package's own module, and which of them a prefix of
 * name segments names. Two sources feed it: each indexed document that is an __init__.py,
 * __init__.pyi or an index file with a TypeScript or JavaScript suffix, and each tracked
 * package.json outside node_modules, whose name, "exports", entry fields and default index files
 * lead to indexed entry documents, with subpath exports as further packages. PackageModules::of
 * builds both lists once per main database path and caches them. named then matches a prefix
 * against module directories and package names, falling back, for a lone segment, to outermost
 * modules by the package their symbols carry.
 */
#include "dravik/server/package_modules.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <set>

#include "dravik/base/json.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/repo_path.h"
#include "dravik/server/tree_file.h"
#include "dravik/symbols/database_path.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/path_cache.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/symbols/spelling.h"

namespace dravik::server {
namespace {

// A package.json larger than this names no package.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

// The fields of a package.json that name its entry, after "exports".
constexpr std::string_view kEntryFields[] = {"module", "main", "types", "source"};

// The suffixes of a directory's index file.
constexpr std::string_view kIndexSuffixes[] = {".ts", ".tsx", ".mts", ".cts",
                                               ".js", ".jsx", ".mjs", ".cjs"};

// Keeps empty parts: "a/b" gives {"a","b"}, "a/" gives {"a",""}, "" gives {""}. The result is
// never empty, which path_directories needs when it drops the last part.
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

bool is_python_module(std::string_view file) {
  return file == "__init__.py" || file == "__init__.pyi";
}

// True for the file of a package's own module.
bool is_package_module(std::string_view path) {
  // For a path with no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the
  // file name.
  const std::string_view file = path.substr(path.rfind('/') + 1);
  if (is_python_module(file)) return true;
  return std::any_of(
      std::begin(kIndexSuffixes), std::end(kIndexSuffixes),
      [&](std::string_view suffix) { return file == "index" + std::string(suffix); });
}

// The package of the symbols `document` defines ("" when it defines none).
std::string defined_package(sqlite::Database& db, const query::DocumentRef& document) {
  // The first definition whose symbol parses decides the package; a document with none gives "".
  for (const unpacker::ScipOccurrence& occ :
       query::occurrences_in_lines(db, document.id, 0, INT32_MAX)) {
    if (!occ.is_definition()) continue;
    if (const auto parsed = symbols::parse_symbol(occ.symbol)) return parsed->package;
  }
  return "";
}

std::vector<PackageModules::Module> package_modules(sqlite::Database& db) {
  std::vector<PackageModules::Module> modules;
  // Sorting by path puts a stub __init__.pyi right after its __init__.py, which the check below
  // relies on.
  auto rows = db.prepare("SELECT id, relative_path FROM documents ORDER BY relative_path");
  while (rows.step()) {
    std::string path = rows.column_text(1);
    if (!is_package_module(path)) continue;
    // Of a module and its stub (__init__.py and __init__.pyi) the module,
    // which the stub declares.
    if (path.ends_with(".pyi") && !modules.empty() && modules.back().document.path + "i" == path) {
      continue;
    }
    PackageModules::Module module;
    module.python = is_python_module(path.substr(path.rfind('/') + 1));
    module.directories = path_directories(path);
    module.document = {rows.column_int64(0), std::move(path)};
    modules.push_back(std::move(module));
  }
  for (PackageModules::Module& module : modules) {
    // A module is outermost when no other module's directories are a strict prefix of its own: of
    // a/__init__.py and a/b/__init__.py, only the first.
    module.outermost = std::none_of(modules.begin(), modules.end(), [&](const auto& other) {
      const std::vector<std::string>& above = other.directories;
      return above.size() < module.directories.size() &&
             std::equal(above.begin(), above.end(), module.directories.begin());
    });
    // Only outermost modules pay for the occurrence scan, and named's fallback reads
    // defined_package only from them.
    if (module.outermost) module.defined_package = defined_package(db, module.document);
  }
  return modules;
}

// `path` with "." and ".." components resolved ("" when it climbs above the
// root).
std::string normalized(std::string_view path) {
  std::vector<std::string> parts;
  for (std::string& part : split_path(path)) {
    // Empty parts and "." are dropped, so "pkg/./lib//x" gives "pkg/lib/x"; "a/../../b" climbs
    // above the root and gives "".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return "";
      parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

// True for an "exports" object keyed by subpaths ("." and "./cors") rather
// than by conditions.
bool has_subpaths(const Json& value) {
  // {".": ..., "./cors": ...} is a subpath map; {"import": ..., "require": ...} is a condition
  // map.
  return value.is_object() &&
         std::any_of(value.items().begin(), value.items().end(),
                     [](const auto& item) { return item.key().starts_with("."); });
}

// The files an "exports" value gives the package's own entry ("."), its
// conditions in order.
void export_leaves(const Json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const Json& item : value) export_leaves(item, out);
  } else if (value.is_object()) {
    // In a subpath map only "." leads to the package's own entry; the other keys are
    // subpath_packages'. A condition map is walked in key order, so {"import": "./a.mjs",
    // "require": "./b.cjs"} yields a before b.
    if (has_subpaths(value)) {
      if (value.contains(".")) export_leaves(value["."], out);
      return;
    }
    for (const auto& item : value.items()) export_leaves(item.value(), out);
  }
}

// The document of an entry file `path` (relative to the repository), or,
// where a build writes it (dist/middleware/cors/index.js), of its source:
// the same path below src/ or the root, leading folders dropped one by one,
// with a TypeScript or JavaScript suffix (src/middleware/cors/index.ts).
std::optional<query::DocumentRef> entry_document(sqlite::Database& db, const std::string& base,
                                                 const std::string& entry) {
  // base is empty or ends with a slash, so "pkg/" + "./dist/index.js" normalizes to
  // "pkg/dist/index.js".
  const std::string file = normalized(base + entry);
  if (file.empty()) return std::nullopt;
  if (auto document = query::find_document(db, file)) return document;
  std::string stem = normalized(entry);
  // Only the first matching suffix is cut: "./dist/middleware/cors/index.js" leaves the stem
  // "dist/middleware/cors/index".
  for (std::string_view suffix : {".d.ts", ".d.mts", ".d.cts", ".js", ".mjs", ".cjs", ".jsx"}) {
    if (stem.ends_with(suffix)) {
      stem.resize(stem.size() - suffix.size());
      break;
    }
  }
  std::vector<std::string> parts = split_path(stem);
  // For that stem this tries base + "dist/middleware/cors/index.ts", then base +
  // "src/dist/middleware/cors/index.ts", each with all eight suffixes, then
  // "middleware/cors/index" the same way, and so on; the first hit wins.
  for (std::size_t dropped = 0; dropped < parts.size(); ++dropped) {
    std::string rest;
    for (std::size_t i = dropped; i < parts.size(); ++i)
      rest += (rest.empty() ? "" : "/") + parts[i];
    for (std::string_view folder : {"", "src/"}) {
      for (std::string_view suffix : kIndexSuffixes) {
        const std::string source = base + std::string(folder) + rest + std::string(suffix);
        if (auto document = query::find_document(db, source)) return document;
      }
    }
  }
  return std::nullopt;
}

// The packages a package.json's subpath exports name ("./cors" of "hono":
// "hono/cors"), each with its entries; wildcard subpaths name none.
void subpath_packages(sqlite::Database& db, const Json& exports,
                      const std::vector<std::string>& package, const std::string& base,
                      std::vector<PackageModules::Package>& out) {
  if (!has_subpaths(exports)) return;
  for (const auto& item : exports.items()) {
    const std::string& key = item.key();
    if (key == "." || !key.starts_with("./") || key.find('*') != std::string::npos) continue;
    PackageModules::Package subpath;
    subpath.name = package;
    // Key "./cors" under package {"hono"} gives the name {"hono", "cors"}.
    for (std::string& segment : symbols::name_segments(key.substr(2))) {
      subpath.name.push_back(std::move(segment));
    }
    std::vector<std::string> leaves;
    export_leaves(item.value(), leaves);
    for (const std::string& leaf : leaves) {
      const auto document = entry_document(db, base, leaf);
      if (!document) continue;
      // Entries are kept once per document id, since several conditions may lead to the same
      // source file.
      const bool known =
          std::any_of(subpath.entries.begin(), subpath.entries.end(),
                      [&](const query::DocumentRef& each) { return each.id == document->id; });
      if (!known) subpath.entries.push_back(*document);
    }
    if (!subpath.entries.empty()) out.push_back(std::move(subpath));
  }
}

std::optional<Json> read_manifest(const RepoSnapshot& snapshot, const std::string& path) {
  // Read from the working tree only when the path stays inside the repository, at most
  // kMaxManifestBytes; any failure gives nullopt.
  const ConfinedPath confined = confine_to_repo(snapshot.repo.path, path);
  if (confined.verdict != PathVerdict::inside) return std::nullopt;
  const Fd file = open_regular_below(confined.root, confined.relative);
  const std::optional<std::string> bytes =
      file.is_open() ? read_bounded(file.get(), kMaxManifestBytes) : std::nullopt;
  if (!bytes) return std::nullopt;
  try {
    Json manifest = json::parse(*bytes);
    // JSON that parses to an array or a scalar is refused like a parse error.
    if (manifest.is_object()) return manifest;
  } catch (const std::exception&) {
  }
  return std::nullopt;  // unreadable, or no package.json a tool would accept
}

// The packages a tracked package.json names (its own, then those of its
// subpath exports), each with the entry files the SCIP data holds.
void manifest_package(sqlite::Database& db, const RepoSnapshot& snapshot, const std::string& path,
                      std::vector<PackageModules::Package>& out) {
  const std::optional<Json> manifest = read_manifest(snapshot, path);
  if (!manifest || !manifest->contains("name") || !(*manifest)["name"].is_string()) return;
  PackageModules::Package package;
  package.name = symbols::name_segments((*manifest)["name"].get<std::string>());
  if (package.name.empty()) return;
  std::vector<std::string> entries;
  // Candidates in order: the "exports" leaves, then the kEntryFields in their order, then index
  // files in the manifest's folder and its src/.
  if (manifest->contains("exports")) export_leaves((*manifest)["exports"], entries);
  for (std::string_view field : kEntryFields) {
    const auto value = manifest->find(field);
    if (value != manifest->end() && value->is_string())
      entries.push_back(value->get<std::string>());
  }
  for (std::string_view folder : {"", "src/"}) {
    for (std::string_view suffix : kIndexSuffixes) {
      entries.push_back(std::string(folder) + "index" + std::string(suffix));
    }
  }
  // "packages/core/package.json" gives "packages/core/"; the root package.json gives "".
  const std::string base = path.substr(0, path.size() - std::string_view("package.json").size());
  std::set<std::string> seen;
  for (const std::string& entry : entries) {
    const std::string file = normalized(base + entry);
    // seen counts each normalized file once, so "./index.ts" from "main" and the default
    // "index.ts" give one entry.
    if (file.empty() || !seen.insert(file).second) continue;
    if (auto document = query::find_document(db, file)) package.entries.push_back(*document);
  }
  std::vector<PackageModules::Package> subpaths;
  if (manifest->contains("exports")) {
    subpath_packages(db, (*manifest)["exports"], package.name, base, subpaths);
  }
  // The own package needs an entry to be listed; its subpaths follow it either way.
  if (!package.entries.empty()) out.push_back(std::move(package));
  std::move(subpaths.begin(), subpaths.end(), std::back_inserter(out));
}

std::vector<PackageModules::Package> manifest_packages(sqlite::Database& db,
                                                       const RepoSnapshot& snapshot) {
  std::vector<PackageModules::Package> packages;
  // Without syntax tables there is no list of tracked files to find manifests in.
  if (!snapshot.has_syntax) return packages;
  auto rows = db.prepare(
      "SELECT file_path FROM syntax_files WHERE file_path = 'package.json' OR file_path LIKE "
      "'%/package.json' ORDER BY file_path");
  while (rows.step()) {
    const std::string path = rows.column_text(0);
    // Manifests of installed dependencies under node_modules name no package of the repository.
    if (path.starts_with("node_modules/") || path.find("/node_modules/") != std::string::npos) {
      continue;
    }
    manifest_package(db, snapshot, path, packages);
  }
  return packages;
}

}  // namespace

std::vector<std::string> path_directories(std::string_view path) {
  std::vector<std::string> parts = split_path(path);
  // split_path never returns empty, so dropping the file name is defined: "a/b/c.py" gives
  // {"a","b"}, "c.py" gives {}.
  parts.pop_back();
  return parts;
}

std::shared_ptr<const PackageModules> PackageModules::of(sqlite::Database& db,
                                                         const RepoSnapshot& snapshot) {
  // Keyed by the main database path alone; the snapshot reaches only the builder.
  static symbols::PathCache<PackageModules> cache(symbols::NAME_MAP_CACHE_MAX_SIZE);
  return cache.get_or_build(symbols::main_database_path(db), [&] {
    return PackageModules(package_modules(db), manifest_packages(db, snapshot));
  });
}

std::vector<NamedModule> PackageModules::named(const std::vector<std::string>& prefix) const {
  std::vector<NamedModule> named;
  // A document is listed once, with the exact_case of its first match.
  auto add = [&](const query::DocumentRef& document, bool exact_case) {
    const bool known = std::any_of(named.begin(), named.end(), [&](const NamedModule& each) {
      return each.document.id == document.id;
    });
    if (!known) named.push_back({document, exact_case});
  };
  for (const Module& module : modules_) {
    // Directories ending with the prefix match: {"requests"} matches both requests/__init__.py and
    // src/requests/__init__.py.
    if (symbols::ends_with_segments(module.directories, prefix)) add(module.document, true);
  }
  for (const Package& package : packages_) {
    if (package.name != prefix) continue;
    for (const query::DocumentRef& entry : package.entries) add(entry, true);
  }
  // The fallback runs only for a single segment that matched nothing by directory or manifest
  // name.
  if (!named.empty() || prefix.size() != 1) return named;
  for (const Module& module : modules_) {
    if (!module.outermost || module.defined_package != prefix.front()) continue;
    // A TypeScript or JavaScript module found by its package counts as exact case; a Python one
    // only when its own folder is that name, so lib/__init__.py defining "requests" matches
    // inexactly.
    add(module.document,
        !module.python || (!module.directories.empty() && module.directories.back() == prefix[0]));
  }
  return named;
}

std::vector<std::vector<std::string>> PackageModules::package_names() const {
  std::vector<std::vector<std::string>> names;
  // In manifest order: manifests by path, each package before its subpaths.
  for (const Package& package : packages_) names.push_back(package.name);
  return names;
}

}  // namespace dravik::server
