// The tree scip-python indexes: the repository's tracked Python files laid
// out under their repository paths in the run's scratch directory, with a
// pyright configuration of our own that includes all of them.
//
// scip-python indexes only what the project's pyright settings include
// (often the package alone, not its tests). Running it on this tree instead
// of the working tree lets the run widen "include" without writing anything
// into the working tree, and only tracked files can reach SCIP. Paths in the
// index stay relative to the repository root, since the tree has the same
// layout.
//
// What the tree holds:
//   - every in-scope tracked ".py" and ".pyi" file: a hard link to the
//     run's captured copy (a copy where the file system refuses links), or,
//     for a file the capture did not copy (a stub, a file over the capture's
//     size limit), a copy of the working tree's file;
//   - the tracked pyproject.toml (the project's name and version come from
//     it or from setup.cfg and go to the indexer as arguments: scip-python's
//     own reading of it misses setup.cfg and a parts run);
//   - pyrightconfig.json: the project's settings (those of its tracked
//     scip-pyrightconfig.json or pyrightconfig.json, else of
//     [tool.pyright] in pyproject.toml, read with python3's tomllib), with
//     "include" set to the whole tree and "exclude" to nothing it holds
//     (the tree holds tracked files only; dot-directories are included
//     too), and the repository's import roots (python_import_roots.h: the
//     directories of its setuptools settings in pyproject.toml or
//     setup.cfg, src/, folders holding top-level packages) added to
//     "extraPaths" after the project's own, so that the repository's
//     modules resolve to its files before anything installed in the
//     Python environment. Every other setting is kept. A relative
//     venvPath is anchored at the repository (a virtual environment is
//     never tracked), and so
//     is a relative stubPath, typeshedPath or extraPaths entry (also those
//     of executionEnvironments) that names nothing in the tree, so an
//     untracked generated directory is still found. A pyrightconfig.json
//     in the tree wins over pyproject.toml.
// python3 reads the settings files only when they may hold what is asked: a
// pyproject.toml whose text never names pyright (not even through a \u or
// \U escape that could spell it) holds no [tool.pyright], one or a setup.cfg
// that never names package-dir, package_dir or where no package directories;
// the standard library's module names are asked for only when the tree has
// folders holding top-level packages.
// When the project's settings cannot be read (malformed JSON or TOML, no
// python3), the tree carries the project's configuration file unchanged, so
// the indexer sees the settings exactly as the project wrote them, and the
// tree's `settings_problem` says why.
//
// Runs on the caller's thread; starts python3 at most once, only when
// something must be read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/declbase/manifest.h"

namespace dravik::foreman {

struct PythonScipTree {
  std::filesystem::path root;
  std::optional<std::string> settings_problem;
  // The project's name and version as its packaging settings give them
  // ([project] or [tool.poetry] of pyproject.toml, a version kept in the
  // file [tool.hatch.version] names, else [metadata] of setup.cfg), for
  // the indexer's --project-name and --project-version;
  // nullopt when they give none that a package name or version allows (at
  // most 128 characters each; a longer name is cut to 128, and `name_note`
  // says so).
  std::optional<std::string> project_name{};
  std::optional<std::string> project_version{};
  std::optional<std::string> name_note{};
  // The import roots added to "extraPaths" (python_import_roots.h).
  std::vector<std::string> import_roots{};
  // Python sources over the syntax layer's size limit, left out of the tree.
  std::vector<std::string> left_out{};
};

// Builds the tree in <scratch>/scip-python. Throws OsError when the tree
// cannot be written.
PythonScipTree build_python_scip_tree(const std::filesystem::path& repo_path,
                                      const declbase::SourceManifest& manifest,
                                      const std::filesystem::path& scratch);

// The project's pyright `settings` (a JSON object) widened as the header
// says, for the tree at `tree` of the repository at `repo_path` whose
// import roots are `import_roots`.
Json widened_pyright_settings(Json settings, const std::filesystem::path& tree,
                              const std::filesystem::path& repo_path,
                              const std::vector<std::string>& import_roots);

}  // namespace dravik::foreman
