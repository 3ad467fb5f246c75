// scip-python over a large tree in parts that run at once: one process per
// part, their indexes combined into one (unpacker::merge_scip_indexes).
//
// scip-python indexes the files its settings include and, transitively,
// every file of its working directory they import, so narrowing "include"
// alone would not narrow the work. A part is a working directory of its own
// instead (<scratch>/scip-python-parts/<n>), holding
//   - its group of the tree's Python files, at their paths, and the tree's
//     pyproject.toml;
//   - a Python environment (.dravik-env) whose site-packages holds every
//     Python file of the tree and the repository's py.typed markers, and a
//     .pth file that adds, in this order, the tree's relative "extraPaths"
//     within it and the directories of python3's sys.path (what is
//     installed);
//   - pyrightconfig.json: the tree's settings with "include" set to the
//     group and venvPath/venv naming that environment.
// So the part's own files are indexed; every other file of the tree is
// resolved (the repository's own copy before an installed one) but not
// indexed, and, lying inside the working directory, its symbols are named
// as the project's, exactly as a single run names them.
//
// The groups are of about equal size in bytes, and a heavy folder is
// spread over all of them: what a file costs the indexer varies by folder
// (a folder of tests that build large typed literals costs several times
// what its bytes say), so a folder kept whole in one part could run alone
// long after the others end. The files are cut into units in path order: a
// folder small against a part's share is one unit with its neighbours, a
// larger one is cut into its files and subfolders; each unit in turn joins
// the group that holds the fewest bytes so far. A small package's modules
// thus share a part, and every group gets its share of each large folder.
//
// Runs on the caller's thread; the indexer processes run on threads of
// their own, which all end before run_python_scip_parts returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dravik/declbase/manifest.h"

namespace dravik::foreman {

// Bytes of Python source one process is given at the least.
inline constexpr std::uintmax_t PYTHON_BYTES_PER_PART = std::uintmax_t{1} << 20;
// Memory set aside for one process (see machine.h for the budget).
inline constexpr std::uint64_t PYTHON_PART_MEMORY = std::uint64_t{4} << 30;
// A unit of the split holds at most this fraction of a part's share.
inline constexpr std::uintmax_t PYTHON_UNITS_PER_PART = 8;

// The number of parts for `python_bytes` bytes of Python source: one per
// PYTHON_BYTES_PER_PART (rounded up), at most one per core and one per
// PYTHON_PART_MEMORY of the memory budget, and at least 1.
int python_scip_part_count(std::uintmax_t python_bytes, int cores, std::uint64_t memory_budget);

// The tree's Python files (".py", ".pyi"), relative to `tree`, in path order.
std::vector<std::string> python_files_of_tree(const std::filesystem::path& tree);

// Splits `files` (relative paths in path order) into `parts` groups of
// about equal total size, as `size_of` gives it (a file counts one byte
// more), the way the header says; each group keeps path order, and none is
// empty (fewer groups when there are fewer units than parts).
std::vector<std::vector<std::string>> split_into_groups(
    const std::vector<std::string>& files, int parts,
    const std::function<std::uintmax_t(const std::string&)>& size_of);

// Indexes the tree at `tree` (build_python_scip_tree) in `groups.size()`
// parts with `indexer` (the command without "--output") and writes the
// combined index to `output`. `env` is set over each process's environment.
// Returns false, starting nothing, when the tree cannot be split: its
// settings name an environment of their own (venvPath, venv) or python3
// cannot tell its sys.path; the caller then runs one process. Throws what
// run_step throws for the first part that fails (after every part ended;
// a part killed by a signal only when no other part failed otherwise),
// unpacker::ScipIndexError when the indexes cannot be combined, and OsError
// when a part's directory cannot be written.
bool run_python_scip_parts(const std::filesystem::path& tree,
                           const declbase::SourceManifest& manifest,
                           const std::vector<std::vector<std::string>>& groups,
                           const std::vector<std::string>& indexer,
                           const std::map<std::string, std::string>& env,
                           const std::filesystem::path& output);

}  // namespace dravik::foreman
