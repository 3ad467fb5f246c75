// scip-python over a large tree in parts: the tree's files are split into
// groups, one per process, and a fixed number of processes take the groups
// from a queue, one after another (more groups than processes only under
// the test hook, or when a later run takes some groups from the previous
// one); each group's index is written apart, for the caller to combine
// (python_group_index.h).
//
// scip-python indexes the files its settings include and, transitively,
// every file of its working directory they import, so narrowing "include"
// alone would not narrow the work. A group is indexed in a working
// directory of its own instead (<scratch>/scip-python-parts/<n>), holding
//   - the group's Python files, at their paths, and the tree's
//     pyproject.toml;
//   - a stand-in (python_surface.h) of every other Python file of the
//     tree, at its path: the indexer resolves the group's imports in the
//     same tree as one process over the whole tree (the indexer's answers
//     for a file depend on where the modules it imports lie: a relative
//     import it looks up only beside the file), and a stand-in costs it a
//     fraction of the file it stands for;
//   - a Python environment (.dravik-env) whose site-packages holds every
//     Python file of the tree and the repository's py.typed markers, and a
//     .pth file that adds, in this order, the tree's relative "extraPaths"
//     within it and what is installed: a directory of links to the entries
//     of python3's sys.path but those named like the tree's own top-level
//     modules (the indexer would take an installed copy of the project
//     for the tree's own);
//   - pyrightconfig.json: the tree's settings with "include" set to the
//     group and venvPath/venv naming that environment.
// So the group's own files are indexed as one process over the tree
// indexes them. The stand-ins the group's files import are checked and
// indexed too, with the modules they import in turn (on pydantic about 40
// stand-ins for any group), and their documents are left out of the
// combination: that, with the indexer's start, is what each group repeats
// (13-20 CPU seconds a group on pydantic, against 173-213 for one process
// over the whole tree). So there are as few groups as processes, each of
// at least PYTHON_BYTES_PER_PART: 32 groups cost 3.6-4.5 times one
// process's CPU there.
//
// The groups are of about equal size in bytes, and a heavy folder is
// spread over all of them: what a file costs the indexer varies by folder
// (a folder of tests that build large typed literals costs several times
// what its bytes say), so a folder kept whole in one group could run alone
// long after the others end. The heaviest groups go first.
//
// The files are cut into units in path order: a folder small against a
// group's share is one unit with its neighbours, a larger one is cut into
// its files and subfolders. Each unit in turn joins the group that holds
// the fewest bytes so far. A small package's modules thus share a group,
// and every group gets its share of each large folder.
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

// Below this many bytes of Python source one process indexes the tree:
// each process of a split pays the indexer's start (the environment scan,
// the analysis of the modules the files import) anew, which outweighs what
// running side by side saves (1.2 MB took 3.1 times one process's time in
// 16 groups on two processes), while on larger trees the processes side by
// side end sooner (pydantic, 3.6 MB: 2 groups 131 s, one process 224 s).
inline constexpr std::uintmax_t PYTHON_SPLIT_BYTES = std::uintmax_t{2} << 20;
// Test hooks: with this variable set in the run's environment, its value is
// the number of processes, whatever the tree's size;
inline constexpr const char* PYTHON_PARTS_VARIABLE = "DRAVIK_TEST_PYTHON_PARTS";
// and with this one, the number of groups they take from the queue.
inline constexpr const char* PYTHON_GROUPS_VARIABLE = "DRAVIK_TEST_PYTHON_GROUPS";
// Bytes of Python source one process is given at the least: each group
// repeats 13-20 CPU seconds of the indexer's work on pydantic, where one
// process spends 50-60 a MB of source, so a group of 2 MB holds the split's
// CPU to about 1.2 times one process's (four groups of a MB measured
// 1.47-1.6 times, two of 1.8 MB 1.03-1.27 times).
inline constexpr std::uintmax_t PYTHON_BYTES_PER_PART = std::uintmax_t{2} << 20;
// Memory set aside for one process (see machine.h for the budget): a
// process indexes one group, about 2 MB of source (1.0 GB at the peak on
// pydantic; one process over the whole 3.6 MB, 1.45 GB).
inline constexpr std::uint64_t PYTHON_PART_MEMORY = std::uint64_t{2} << 30;
// A unit of the split holds at most this fraction of a group's share.
inline constexpr std::uintmax_t PYTHON_UNITS_PER_GROUP = 8;

// The number of processes for `python_bytes` bytes of Python source: 1
// below PYTHON_SPLIT_BYTES, else one per PYTHON_BYTES_PER_PART (rounded
// up), at most one per core and one per PYTHON_PART_MEMORY of the memory
// budget, and at least 1.
int python_scip_part_count(std::uintmax_t python_bytes, int cores, std::uint64_t memory_budget);

// The tree's Python files (".py", ".pyi"), relative to `tree`, in path order.
std::vector<std::string> python_files_of_tree(const std::filesystem::path& tree);

// Splits `files` (relative paths in path order) into `count` groups of
// about equal total size, as `size_of` gives it (a file counts one byte
// more), the way the header says; each group keeps path order, none is
// empty (fewer groups when there are fewer units than `count`), and the
// heaviest group comes first.
// python_size_class is the size to split by: an edit that changes a file's
// size a little then leaves every group as it was, so a later run takes the
// index of every group but the edited file's (python_increment.h).
std::vector<std::vector<std::string>> split_into_groups(
    const std::vector<std::string>& files, int count,
    const std::function<std::uintmax_t(const std::string&)>& size_of);

// `bytes` rounded up to the next of four steps per doubling (..., 1024,
// 1218, 1448, 1722, 2048, ...): the size split_into_groups is given.
std::uintmax_t python_size_class(std::uintmax_t bytes);

// The stand-in of a file of the tree, by its path.
using StandInOf = std::function<std::string(const std::string& file)>;

// Indexes `groups` of the tree at `tree` (build_python_scip_tree) with
// `indexer` (the command without "--output"), a process a group, at most
// `processes` at once, each next process taking the first group not yet
// taken, and writes the index of group i, its own documents alone, to
// `outputs[i]`. `env` is set over each process's environment. Each group's
// directory holds the stand-ins the header says, from `stand_in_of`, asked
// once a file (none when it is empty).
// Returns false, starting nothing, when the tree cannot be split: its
// settings name an environment of their own (venvPath, venv) or python3
// cannot tell its sys.path; the caller then runs one process. Once a group
// fails no further group starts; after the running ones end, throws what
// run_step threw for the first failed group (a group killed by a signal
// only when no other failed otherwise). Throws unpacker::ScipIndexError
// when a group's index cannot be read or written, and OsError when a
// group's directory cannot be written.
bool run_python_scip_parts(const std::filesystem::path& tree,
                           const declbase::SourceManifest& manifest,
                           const std::vector<std::vector<std::string>>& groups, int processes,
                           const std::vector<std::string>& indexer,
                           const std::map<std::string, std::string>& env,
                           const std::vector<std::filesystem::path>& outputs,
                           const StandInOf& stand_in_of = {});

}  // namespace dravik::foreman
