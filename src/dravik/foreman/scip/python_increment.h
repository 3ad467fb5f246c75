// Which Python files scip-python must index again when the previous
// attempt's combined index (python_index_record.h) is brought up to date
// instead of made anew.
//
// What the indexer records for a file depends on the file, on what it
// imports (the surface of those files, python_surface.h, and through them
// of what they import) and on the setup of the whole tree (its settings,
// the set of its files). So, against the record of the previous index:
//   - a different setup or a file added or removed (which may move what an
//     import names, as a moved package does) indexes everything;
//   - otherwise the files whose bytes changed are indexed again, with every
//     file that imports, directly or through other files, one whose surface
//     changed.
// Pure functions of their arguments.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dravik::foreman {

// What the index was made from, file by file.
struct PythonFileState {
  std::string content;  // SHA-256 of the bytes
  std::string surface;  // python_surface_digest of the text

  bool operator==(const PythonFileState&) const = default;
};

struct PythonIndexRecord {
  // What every document depends on besides the Python files (settings,
  // project name and version, markers), as one digest.
  std::string setup;
  std::map<std::string, PythonFileState> files;  // by path in the tree

  bool operator==(const PythonIndexRecord&) const = default;
};

// The files of the tree (`files`) that `file` imports.
using ImportsOf = std::function<std::vector<std::string>(const std::string& file)>;

// The files of `current` to index again over the index `previous` was
// recorded for, by the rules of the header; nullopt when everything must
// be indexed. `imports_of` tells a file's imports.
std::optional<std::set<std::string>> python_files_to_index(const PythonIndexRecord& previous,
                                                           const PythonIndexRecord& current,
                                                           const ImportsOf& imports_of);

}  // namespace dravik::foreman
