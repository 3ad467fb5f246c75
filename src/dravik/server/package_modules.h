// The modules a package-level name starts from (package_bindings.h), with
// the names each answers to; read once per snapshot.
//
// A Python package's module is its __init__.py (or .pyi), a directory's
// TypeScript or JavaScript module its index file: each answers to its
// directory's path ("requests", "flask.json", "src/lib"). Every package.json
// of the repository (each package of a workspace) names a package: its
// "name" ("zod", "@vue/compiler-core") answers for the entry files that the
// snapshot's SCIP data holds, in this order: those its "exports" gives the
// package itself ("."), "module", "main", "types" and "source", then the
// index file beside it and in its src/. Each subpath of its "exports"
// names a package too ("./cors" of "hono": "hono/cors"), for the files its
// conditions give, or where those are build output that is not tracked
// (dist/middleware/cors/index.js), their sources (src/middleware/cors/
// index.ts). Where no directory or package.json
// answers to a one-segment prefix, the outermost modules whose definitions
// belong to a package of that name do (a Python distribution, "Flask").
//
// A module is named with the prefix's case when the prefix spells what the
// code imports (a directory, a package.json name). A Python distribution's
// name is not what its users import: it names the module with the prefix's
// case only where the module's directory is spelled so too ("Flask" names
// the package flask, but in another case than the class Flask).
//
// Built from the SCIP documents, the tracked package.json files (read from
// the working tree) and the first definition of each outermost module;
// cached per snapshot file, process-wide. Immutable once built; thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/query/source_range.h"
#include "dravik/server/tool_repo.h"

namespace dravik::server {

// The directories of a repository file's path, outermost first
// ("pkg/sub/__init__.py" gives pkg, sub).
std::vector<std::string> path_directories(std::string_view path);

// A module that a prefix names.
struct NamedModule {
  query::DocumentRef document;
  bool exact_case = true;  // named with the prefix's case
};

class PackageModules {
 public:
  // The modules of the snapshot behind `db`, built on first use.
  // REQUIRES: the snapshot carries SCIP tables.
  static std::shared_ptr<const PackageModules> of(sqlite::Database& db,
                                                  const RepoSnapshot& snapshot);

  // The modules that the name segments `prefix` (symbols/spelling.h) name:
  // by directory or package.json name, else, for one segment, by the
  // package of their definitions. Each module once.
  std::vector<NamedModule> named(const std::vector<std::string>& prefix) const;

  // The names of the packages the package.json files name, in path order.
  std::vector<std::vector<std::string>> package_names() const;

  struct Module {
    query::DocumentRef document;
    std::vector<std::string> directories;  // outermost first
    bool python = false;
    bool outermost = false;       // no package module lies in a directory above it
    std::string defined_package;  // of its first definition; outermost modules only
  };
  struct Package {
    std::vector<std::string> name;  // the segments of its package.json name
    std::vector<query::DocumentRef> entries;
  };
  PackageModules(std::vector<Module> modules, std::vector<Package> packages)
      : modules_(std::move(modules)), packages_(std::move(packages)) {}

 private:
  std::vector<Module> modules_;
  std::vector<Package> packages_;
};

}  // namespace dravik::server
