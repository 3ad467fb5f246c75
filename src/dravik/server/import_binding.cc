/*
 * Resolves the imports of TypeScript and JavaScript files to the definitions the snapshot's tree
 * holds for them. named_imports and imported_name parse a file's import statements with
 * tree-sitter and read its import clauses. import_target takes an imported module and name, turns
 * a relative specifier or a tsconfig "paths" alias into repository paths, and tries file names as
 * TypeScript would against the snapshot's tracked files. It then looks the name up among that
 * file's SCIP or syntax definitions, and falls back to what a package of the tree binds or to a
 * file in that package's folder. Package manifests and tsconfig files are read from the working
 * tree, confined to the repository and capped in size; own_packages caches its answer per snapshot
 * database.
 */
#include "dravik/server/import_binding.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <set>

#include "dravik/base/text.h"
#include "dravik/foreman/scip/typescript_config.h"
#include "dravik/foreman/scip/typescript_workspace.h"
#include "dravik/server/package_bindings.h"
#include "dravik/server/repo_path.h"
#include "dravik/server/scip_matches.h"
#include "dravik/server/syntax_matches.h"
#include "dravik/server/tree_file.h"
#include "dravik/symbols/database_path.h"
#include "dravik/symbols/path_cache.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/syntax/languages.h"
#include "dravik/syntax/node_reads.h"
#include "dravik/syntax/parser_pool.h"

namespace dravik::server {
namespace {

namespace fs = std::filesystem;
using syntax::field;
using syntax::is_type;

// Copies the node's byte range out of `source`, so the node must come from a tree parsed over that
// same text.
std::string node_text(std::string_view source, TSNode node) {
  return std::string(
      source.substr(ts_node_start_byte(node), ts_node_end_byte(node) - ts_node_start_byte(node)));
}

// The name `clause` (an import_clause) binds as `local`, as the module
// exports it.
std::optional<std::string> exported_as(std::string_view source, TSNode clause,
                                       const std::string& local) {
  // A default import's identifier answers "default"; a named specifier is matched by its alias
  // when it has one, else by its name, and the exported name is returned. For `import {a as b}`
  // with `local` "b" this gives "a". A namespace import (`* as ns`) never matches, since only
  // identifier and named_imports children are looked at.
  for (std::uint32_t i = 0; i < ts_node_named_child_count(clause); ++i) {
    const TSNode child = ts_node_named_child(clause, i);
    if (is_type(child, "identifier") && node_text(source, child) == local) return "default";
    if (!is_type(child, "named_imports")) continue;
    for (std::uint32_t j = 0; j < ts_node_named_child_count(child); ++j) {
      const TSNode specifier = ts_node_named_child(child, j);
      if (!is_type(specifier, "import_specifier")) continue;
      const TSNode name = field(specifier, "name");
      const TSNode alias = field(specifier, "alias");
      if (node_text(source, ts_node_is_null(alias) ? name : alias) == local) {
        return node_text(source, name);
      }
    }
  }
  return std::nullopt;
}

// `path` with "." and ".." resolved; nullopt when it climbs above the root.
std::optional<std::string> normalized(const std::string& path) {
  // lexically_normal turns "src/./a/../b" into "src/b"; "../x" still begins with ".." and is
  // rejected. A trailing slash ("a/b/") survives normalization and is dropped below.
  const fs::path resolved = fs::path(path).lexically_normal();
  if (resolved.empty() || resolved.is_absolute() || *resolved.begin() == "..") return std::nullopt;
  std::string out = resolved.generic_string();
  if (out.ends_with('/')) out.pop_back();
  return out;
}

bool tree_has(sqlite::Database& db, const RepoSnapshot& snapshot, const std::string& path) {
  // Without syntax tables, the snapshot's document table decides; with them, the file must be a
  // syntax_files row marked in scope.
  if (!snapshot.has_syntax) return query::find_document(db, path).has_value();
  auto row = db.prepare("SELECT 1 FROM syntax_files WHERE file_path = ? AND in_scope = 1");
  row.bind_all(path);
  return row.step();
}

// The size cap, 1 MiB, passed to read_bounded when reading a configuration.
constexpr std::size_t kMaxConfigBytes = 1 << 20;

// The object of the tracked JSON configuration `path` (a package.json or a
// tsconfig.json, comments allowed), read from the working tree as the
// package names are (package_modules.h); nullopt when it is not tracked or
// holds no object.
std::optional<Json> read_config(sqlite::Database& db, const RepoSnapshot& snapshot,
                                const std::string& path) {
  // Only tracked files are opened, and only after the path is confined to the repository root; any
  // verdict other than inside gives nullopt.
  if (!tree_has(db, snapshot, path)) return std::nullopt;
  const ConfinedPath confined = confine_to_repo(snapshot.repo.path, path);
  if (confined.verdict != PathVerdict::inside) return std::nullopt;
  const Fd file = open_regular_below(confined.root, confined.relative);
  const std::optional<std::string> bytes =
      file.is_open() ? read_bounded(file.get(), kMaxConfigBytes) : std::nullopt;
  // The same comment-tolerant parser serves package.json and tsconfig.json, and its result is the
  // answer.
  return bytes ? foreman::parse_tsconfig(*bytes) : std::nullopt;
}

// Tried in this order, so for "lib/a" the file "lib/a.ts" wins over "lib/a.js" when both are
// tracked.
constexpr std::array<std::string_view, 8> kModuleSuffixes = {".ts",  ".tsx", ".d.ts", ".mts",
                                                             ".cts", ".js",  ".jsx",  ".mjs"};

// The file of the tree that the module path `base` (repository-relative,
// normalized) names, as TypeScript tries it.
std::optional<std::string> module_file(sqlite::Database& db, const RepoSnapshot& snapshot,
                                       const std::string& base) {
  // For a compiled suffix the typed sources come first: "lib/util.js" tries "lib/util.ts", ".tsx",
  // ".mts", ".cts", ".d.ts", then "lib/util.js" itself, then "lib/util.js" with each suffix, then
  // "lib/util.js/index" with each suffix.
  std::vector<std::string> candidates;
  for (std::string_view built : {".js", ".mjs", ".cjs", ".jsx"}) {
    if (!base.ends_with(built)) continue;
    const std::string stem = base.substr(0, base.size() - built.size());
    for (std::string_view typed : {".ts", ".tsx", ".mts", ".cts", ".d.ts"}) {
      candidates.push_back(stem + std::string(typed));
    }
  }
  candidates.push_back(base);
  for (std::string_view suffix : kModuleSuffixes) candidates.push_back(base + std::string(suffix));
  for (std::string_view suffix : kModuleSuffixes) {
    candidates.push_back(base + "/index" + std::string(suffix));
  }
  for (const std::string& candidate : candidates) {
    // A candidate must have a language the parser knows as well as be in the tree; the first that
    // passes wins.
    if (syntax::language_for_path(candidate) && tree_has(db, snapshot, candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

// The module paths (repository-relative) that `specifier` stands for by the
// "paths" of the tsconfig.json nearest `importer`.
std::vector<std::string> aliased_paths(sqlite::Database& db, const RepoSnapshot& snapshot,
                                       const std::string& importer, const std::string& specifier) {
  // Climbs from the importer's folder: "app/src/x.ts" checks "app/src/tsconfig.json",
  // "app/tsconfig.json", then "tsconfig.json". The first configuration found decides alone; one
  // without "paths" ends the search with no aliases rather than climbing further.
  for (fs::path dir = fs::path(importer).parent_path();; dir = dir.parent_path()) {
    const std::string config_path = (dir / "tsconfig.json").generic_string();
    if (const std::optional<Json> config = read_config(db, snapshot, config_path)) {
      if (!config->contains("compilerOptions")) return {};
      const Json& options = (*config)["compilerOptions"];
      if (!options.is_object() || !options.contains("paths") || !options["paths"].is_object()) {
        return {};
      }
      // "baseUrl" is taken relative to the configuration's folder; without it, targets resolve
      // from that folder.
      fs::path base = dir;
      if (options.contains("baseUrl") && options["baseUrl"].is_string()) {
        base /= options["baseUrl"].get<std::string>();
      }
      std::vector<std::string> out;
      for (const auto& [pattern, targets] : options["paths"].items()) {
        const std::size_t star = pattern.find('*');
        std::string captured;
        if (star == std::string::npos) {
          if (pattern != specifier) continue;
        } else {
          const std::string_view head = std::string_view(pattern).substr(0, star);
          const std::string_view tail = std::string_view(pattern).substr(star + 1);
          // The size check keeps head and tail from overlapping, so pattern "a*a" does not match
          // specifier "a".
          if (specifier.size() < head.size() + tail.size() || !specifier.starts_with(head) ||
              !specifier.ends_with(tail)) {
            continue;
          }
          captured = specifier.substr(head.size(), specifier.size() - head.size() - tail.size());
        }
        if (!targets.is_array()) continue;
        for (const Json& target : targets) {
          if (!target.is_string()) continue;
          std::string written = target.get<std::string>();
          // Only the first star of a target takes the captured text.
          if (const std::size_t at = written.find('*'); at != std::string::npos) {
            written.replace(at, 1, captured);
          }
          // A target that normalizes to above the repository root is dropped.
          if (auto path = normalized((base / written).generic_string())) out.push_back(*path);
        }
      }
      // Every matching pattern contributes its targets, in the order the JSON object yields them.
      return out;
    }
    if (dir.empty()) return {};
  }
}

// The matches of `name` that `file` defines, SCIP's before the syntax
// baseline's.
std::vector<SymbolMatch> defined_in(sqlite::Database& db, const RepoSnapshot& snapshot,
                                    CodeContext& code, const std::string& file,
                                    const std::string& name) {
  // Only exact-case matches located in `file` count; the syntax baseline is asked only when SCIP
  // gave none there.
  std::vector<SymbolMatch> out;
  if (snapshot.has_scip) {
    for (ScipFound& found : scip_name_matches(db, name)) {
      if (found.match.path == file && found.match.rank.exact_case) {
        out.push_back(std::move(found.match));
      }
    }
  }
  if (out.empty() && snapshot.has_syntax) {
    for (SymbolMatch& match : syntax_name_matches(db, code, name, {})) {
      if (match.path == file && match.rank.exact_case) out.push_back(std::move(match));
    }
  }
  return out;
}

// The symbols a module binds as `spelled` ("@acme/lib.defineThing").
std::vector<SymbolMatch> bound_as(sqlite::Database& db, const RepoSnapshot& snapshot,
                                  CodeContext& code, const std::string& spelled) {
  std::vector<SymbolMatch> out;
  // Without SCIP no bindings are read. Bindings that reach into members, or match only by
  // case-folding, are skipped; the rest are ranked exact and bound, and a symbol found twice is
  // kept once.
  if (!snapshot.has_scip) return out;
  for (const PackageBinding& binding : package_bindings(db, snapshot, code, spelled)) {
    if (!binding.members.empty() || !binding.exact_case) continue;
    SymbolMatch match = scip_symbol_match(db, binding.symbol);
    match.rank.exact_case = true;
    match.rank.bound = true;
    const bool known = std::any_of(out.begin(), out.end(),
                                   [&](const SymbolMatch& m) { return m.symbol == match.symbol; });
    if (!known) out.push_back(std::move(match));
  }
  return out;
}

// The definitions of `name` that the module file `file` holds or binds.
std::vector<SymbolMatch> in_module_file(sqlite::Database& db, const RepoSnapshot& snapshot,
                                        CodeContext& code, const std::string& file,
                                        const std::string& name) {
  std::vector<SymbolMatch> out = defined_in(db, snapshot, code, file, name);
  const fs::path as_path(file);
  // An index file stands for its folder: for "lib/index.ts" and name "f" this asks what "lib.f"
  // binds. The stem of "index.d.ts" is "index.d", which also passes.
  if (out.empty() && as_path.stem().string().starts_with("index")) {
    out = bound_as(db, snapshot, code, as_path.parent_path().generic_string() + "." + name);
  }
  return out;
}

// Calls `visit(path, manifest)` for each tracked package.json that holds an
// object, in path order.
template <class Visit>
void for_each_manifest(sqlite::Database& db, const RepoSnapshot& snapshot, Visit visit) {
  // The list comes from syntax_files; read_config still checks each path against the snapshot
  // before reading it.
  auto rows = db.prepare(
      "SELECT file_path FROM syntax_files WHERE file_path = 'package.json' OR file_path LIKE "
      "'%/package.json' ORDER BY file_path");
  while (rows.step()) {
    const std::string path = rows.column_text(0);
    const std::optional<Json> manifest = read_config(db, snapshot, path);
    if (manifest && manifest->is_object()) visit(path, *manifest);
  }
}

// The folder of the tracked package.json whose "name" is `package`; nullopt
// when none or several have it.
std::optional<std::string> package_folder(sqlite::Database& db, const RepoSnapshot& snapshot,
                                          const std::string& package) {
  std::optional<std::string> found;
  bool several = false;
  for_each_manifest(db, snapshot, [&](const std::string& path, const Json& manifest) {
    if (manifest.value("name", Json()) != Json(package)) return;
    // A second manifest with the same name marks the answer ambiguous; the folder kept last is
    // then discarded.
    several = several || found.has_value();
    found = fs::path(path).parent_path().generic_string();
  });
  return several ? std::nullopt : found;
}

// The part of `source` that holds its imports: up to the end of the line
// where the last import statement written at the start of a line names
// its module (the first line of the statement with a quote). Empty when no
// line starts with one.
std::string_view import_prefix(std::string_view source) {
  // Scans backward for "import" at the start of a line and not followed by an identifier
  // character, so "  import" and "imported" are skipped. From the one found, lines are walked
  // forward to the first holding a quote: for "import {\n a,\n} from './x';\nrun();" the prefix
  // ends after "} from './x';". When no later line holds a quote, the whole source is returned.
  for (std::size_t at = source.size(); at != std::string_view::npos && at > 0;) {
    at = source.rfind("import", at - 1);
    if (at == std::string_view::npos) break;
    const std::size_t after = at + 6;
    if ((at > 0 && source[at - 1] != '\n') ||
        (after < source.size() && (std::isalnum(static_cast<unsigned char>(source[after])) ||
                                   source[after] == '_' || source[after] == '$'))) {
      continue;
    }
    for (std::size_t line = at; line < source.size();) {
      const std::size_t end = std::min(source.find('\n', line), source.size());
      const std::string_view text = source.substr(line, end - line);
      if (text.find_first_of("'\"") != std::string_view::npos) return source.substr(0, end);
      line = end + 1;
    }
    return source;
  }
  return {};
}

// Calls `visit(source, specifier, clause)` for each import_clause of the
// import statements of `source`, a file of `language`, over 0-based `line`
// when one is given, until it returns true.
template <class Visit>
void for_each_import(syntax::ParserPool& pool, const std::string& language, std::string_view source,
                     std::optional<std::int32_t> line, Visit visit) {
  // Only top-level statements are visited. With `line` given, a statement is kept only when its
  // rows span that line.
  const syntax::Tree tree = pool.parse(language, source);
  const TSNode root = tree.root_node();
  for (std::uint32_t i = 0; i < ts_node_named_child_count(root); ++i) {
    const TSNode statement = ts_node_named_child(root, i);
    if (!is_type(statement, "import_statement") ||
        (line && (ts_node_start_point(statement).row > static_cast<std::uint32_t>(*line) ||
                  ts_node_end_point(statement).row < static_cast<std::uint32_t>(*line)))) {
      continue;
    }
    const TSNode module = field(statement, "source");
    if (ts_node_is_null(module)) continue;
    std::string specifier = node_text(source, module);
    // Strips the quote characters: "'./x'" gives "./x"; a literal shorter than two bytes is
    // skipped.
    if (specifier.size() < 2) continue;
    specifier = specifier.substr(1, specifier.size() - 2);
    for (std::uint32_t j = 0; j < ts_node_named_child_count(statement); ++j) {
      const TSNode clause = ts_node_named_child(statement, j);
      // A visit returning true ends the whole walk, not just the statement.
      if (is_type(clause, "import_clause") && visit(source, specifier, clause)) return;
    }
  }
}

// The language of a TypeScript or JavaScript file; nullopt for another.
std::optional<std::string> script_language(const std::string& path) {
  // Only these three language names pass; any other language, or none, gives nullopt.
  std::optional<std::string> language = syntax::language_for_path(path);
  if (language != "typescript" && language != "tsx" && language != "javascript")
    return std::nullopt;
  return language;
}

}  // namespace

// Parses only the import prefix, so imports written after other code at a later start of line are
// included, while indented or mid-line ones past the last such import are not. Default and
// namespace imports give no site.
std::vector<ImportSite> named_imports(CodeContext& code, syntax::ParserPool& pool,
                                      const std::string& path) {
  std::vector<ImportSite> out;
  const std::optional<std::string> language = script_language(path);
  const std::optional<std::string_view> source = language ? code.source_text(path) : std::nullopt;
  const std::string_view imports = source ? import_prefix(*source) : std::string_view();
  if (imports.empty()) return out;
  for_each_import(pool, *language, imports, std::nullopt,
                  [&](std::string_view source, const std::string& specifier, TSNode clause) {
                    for (std::uint32_t i = 0; i < ts_node_named_child_count(clause); ++i) {
                      const TSNode child = ts_node_named_child(clause, i);
                      if (!is_type(child, "named_imports")) continue;
                      for (std::uint32_t j = 0; j < ts_node_named_child_count(child); ++j) {
                        const TSNode specifier_node = ts_node_named_child(child, j);
                        if (!is_type(specifier_node, "import_specifier")) continue;
                        const TSNode exported = field(specifier_node, "name");
                        const TSPoint at = ts_node_start_point(exported);
                        // The position is the exported name's, not the alias's: for `import {a as
                        // b}` it points at "a".
                        out.push_back({{specifier, node_text(source, exported)},
                                       static_cast<std::int32_t>(at.row),
                                       static_cast<std::int32_t>(at.column)});
                      }
                    }
                    // Never stops early, so every import clause of the prefix is reported in
                    // order.
                    return false;
                  });
  return out;
}

std::optional<ImportedName> imported_name(CodeContext& code, const std::string& path,
                                          std::optional<std::int32_t> line,
                                          const std::string& local) {
  std::optional<ImportedName> found;
  const std::optional<std::string> language = script_language(path);
  const std::optional<std::string_view> source = language ? code.source_text(path) : std::nullopt;
  if (!source) return found;
  // A fresh parser pool per call, since the caller supplies none here.
  syntax::ParserPool pool;
  for_each_import(pool, *language, *source, line,
                  [&](std::string_view source, const std::string& specifier, TSNode clause) {
                    // The first clause binding `local` wins; returning whether one was found stops
                    // the walk there.
                    if (auto name = exported_as(source, clause, local)) {
                      found = ImportedName{specifier, *name};
                    }
                    return found.has_value();
                  });
  return found;
}

// A "node:" module always counts; one starting with "." never does; any other counts when the
// package part split_package_specifier gives is declared.
bool names_dependency(const std::string& module, const std::set<std::string>& dependencies) {
  return module.starts_with("node:") ||
         (!module.starts_with('.') &&
          dependencies.contains(foreman::split_package_specifier(module).first));
}

std::set<std::string> own_packages(sqlite::Database& db, const RepoSnapshot& snapshot) {
  // Asked for each import the tree does not resolve: read once per snapshot.
  static symbols::PathCache<std::set<std::string>> cache(symbols::NAME_MAP_CACHE_MAX_SIZE);
  // The cache is bounded by NAME_MAP_CACHE_MAX_SIZE entries, one per database path.
  return *cache.get_or_build(symbols::main_database_path(db), [&] {
    std::set<std::string> out;
    for_each_manifest(db, snapshot, [&](const std::string&, const Json& manifest) {
      const auto name = manifest.find("name");
      // A manifest whose "name" is missing or not a string adds nothing.
      if (name != manifest.end() && name->is_string()) out.insert(name->get<std::string>());
    });
    return out;
  });
}

std::set<std::string> declared_dependencies(sqlite::Database& db, const RepoSnapshot& snapshot) {
  std::set<std::string> out;
  // Only the names of the four dependency maps are gathered; their version strings are ignored,
  // and a map that is not an object is skipped.
  for_each_manifest(db, snapshot, [&](const std::string&, const Json& manifest) {
    for (const char* field :
         {"dependencies", "devDependencies", "peerDependencies", "optionalDependencies"}) {
      const auto listed = manifest.find(field);
      if (listed == manifest.end() || !listed->is_object()) continue;
      for (const auto& [name, version] : listed->items()) out.insert(name);
    }
  });
  // A workspace package depending on another one of the tree declares no
  // package from outside.
  for (const std::string& own : own_packages(db, snapshot)) out.erase(own);
  return out;
}

ImportTarget import_target(sqlite::Database& db, const RepoSnapshot& snapshot, CodeContext& code,
                           const std::string& path, const ImportedName& imported) {
  ImportTarget target;
  const std::string& module = imported.module;
  const std::string quoted_name = text::quoted(imported.name);
  // A path, or an alias of the tsconfig's "paths".
  std::vector<std::string> bases;
  std::string through = "the path";
  if (module.starts_with("./") || module.starts_with("../")) {
    if (auto base = normalized((fs::path(path).parent_path() / module).generic_string())) {
      bases.push_back(*base);
    }
  } else {
    bases = aliased_paths(db, snapshot, path, module);
    through = "the tsconfig path alias";
  }
  // The first base whose file defines the name wins; a file found without a match still marks the
  // module as in the tree and the next base is tried.
  for (const std::string& base : bases) {
    const std::optional<std::string> file = module_file(db, snapshot, base);
    if (!file) continue;
    target.in_tree = true;
    target.matches = in_module_file(db, snapshot, code, *file, imported.name);
    if (!target.matches.empty()) {
      target.how = "the import of " + quoted_name + " from " + text::quoted(module) + ", through " +
                   through + " to " + *file;
      return target;
    }
  }
  // Once a file of the tree was found, or the specifier starts with ".", no package lookup
  // follows, even when nothing matched.
  if (target.in_tree || module.starts_with('.')) return target;
  // A package of the tree: what it binds, else a file of its folder or its
  // src/ that the import names past the package's name.
  target.matches = bound_as(db, snapshot, code, module + "." + imported.name);
  const auto [package, subpath] = foreman::split_package_specifier(module);
  // The folder lookup is tried only when the binding lookup found nothing, the specifier goes past
  // the package name, and syntax tables exist.
  if (target.matches.empty() && !subpath.empty() && snapshot.has_syntax) {
    if (const std::optional<std::string> folder = package_folder(db, snapshot, package)) {
      // A package.json at the repository root has an empty folder and so no prefix.
      const std::string prefix = folder->empty() ? "" : *folder + "/";
      // Tries "folder/subpath" before "folder/src/subpath"; the prefix check drops a subpath whose
      // ".." climbs out of the package's folder (for the root folder, every normalized path
      // passes).
      for (const std::string& base : {prefix + subpath, prefix + "src/" + subpath}) {
        const std::optional<std::string> normal = normalized(base);
        const std::optional<std::string> file = normal && normal->starts_with(prefix)
                                                    ? module_file(db, snapshot, *normal)
                                                    : std::nullopt;
        if (!file) continue;
        target.in_tree = true;
        target.matches = in_module_file(db, snapshot, code, *file, imported.name);
        if (!target.matches.empty()) {
          target.how = "the import of " + quoted_name + " from " + text::quoted(module) +
                       ", through the repository's package " + text::quoted(package) + " to " +
                       *file;
          return target;
        }
      }
    }
  }
  // A package named by a manifest of the tree counts as in the tree even when nothing was found in
  // it.
  if (target.matches.empty() && !target.in_tree) {
    target.in_tree = own_packages(db, snapshot).contains(package);
  }
  // Matches reaching this point come only from the package's bindings, since the folder search
  // returns as soon as it finds one.
  if (!target.matches.empty()) {
    target.in_tree = true;
    target.how = "the import of " + quoted_name + " from " + text::quoted(module) +
                 ", through what the repository's package " + text::quoted(module) +
                 " binds under that name";
  }
  return target;
}

}  // namespace dravik::server
