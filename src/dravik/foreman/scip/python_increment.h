// Which groups of a Python tree (python_parts.h) scip-python must index
// again when a later run may take the previous run's index of a group
// instead.
//
// What scip-python records for a file depends on more than the file and
// what it imports: some names (typing's aliases, overloaded functions of
// the standard library's stubs, the package a stub module belongs to) come
// out as whichever earlier file of the same process first made the indexer
// resolve them. One file indexed apart from the others it was indexed with
// may so get other names than it got with them, and no reading of the
// source tells which. The unit a later run may take unchanged is therefore
// a whole group, indexed by a process of its own: its index is that of a
// run with the same inputs. A group's inputs are the setup of the tree
// (settings, project name and version, what is installed), its files with
// their bytes, and the stand-ins (python_surface.h) of the other files its
// process reads: those its files import, and transitively those the
// stand-ins import. Its signature digests them all; a group whose signature
// a previous run recorded takes that run's index of it, every other group
// is indexed again. A tree indexed in one process is one group of every
// file, so any change to a Python file indexes it all again.
// Pure functions of their arguments.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dravik::foreman {

// What a file of the tree was, as a group's signature takes it.
struct PythonFileState {
  std::string content;   // SHA-256 of the bytes
  std::string stand_in;  // SHA-256 of its stand-in

  bool operator==(const PythonFileState&) const = default;
};

struct PythonIndexRecord {
  // What every document depends on besides the Python files (settings,
  // project name and version, markers, what is installed), as one digest.
  std::string setup;
  std::map<std::string, PythonFileState> files;  // by path in the tree

  bool operator==(const PythonIndexRecord&) const = default;
};

// The files of the tree that a file of it imports (python_imports.h).
using ImportedFilesOf = std::function<std::vector<std::string>(const std::string& file)>;

// The signature of `group` (paths of `record`'s files, in path order) in
// the tree `record` describes: SHA-256 over the setup, the group's files
// with their contents, and every other file its process reads (reached
// through `imported_files_of` from the group's files) with its stand-in.
std::string python_group_signature(const PythonIndexRecord& record,
                                   const std::vector<std::string>& group,
                                   const ImportedFilesOf& imported_files_of);

}  // namespace dravik::foreman
