// Which Python files scip-python must index again when the previous
// attempt's combined index (python_index_record.h) is brought up to date
// instead of made anew.
//
// What the indexer records for a file depends on the file, on the names it
// takes from other files (and what those mean, there and in the files
// they come from) and on the setup of the whole tree (its settings, the
// set of its files). So, against the record of the previous index:
//   - a different setup or a file added or removed (which may move what an
//     import names, as a moved package does) indexes everything;
//   - otherwise the files whose bytes changed are indexed again, and with
//     them the files that a change of what other files can see of a file
//     (its surface, python_surface.h) may reach. In a file whose surface
//     changed, the names whose statements' surfaces changed (all of them
//     when a statement that binds no name changed) may mean something else
//     now, and so may each name whose surface mentions such a name. A file that imports
//     from a file with such names and mentions one of them is indexed
//     again; in it, the names its imports bind from there may mean
//     something else, and so may each name its statements bind whose
//     surface mentions such a name (a function whose signature names a
//     class, a class that extends one, a constant assigned from a call); so
//     on through the files that import from it.
// Pure functions of their arguments.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dravik/foreman/scip/python_imports.h"
#include "dravik/foreman/scip/python_surface.h"

namespace dravik::foreman {

// What the index was made from, file by file.
struct PythonFileState {
  std::string content;  // SHA-256 of the bytes
  std::string surface;  // python_surface_digest of the text
  // surfaces_by_name of its declarations.
  std::map<std::string, std::string> names{};

  bool operator==(const PythonFileState&) const = default;
};

// For each name a module's statements bind, a digest of the surfaces of
// the statements binding it; under "" those of the statements that bind
// none (which may change what any name means).
std::map<std::string, std::string> surfaces_by_name(
    const std::vector<PythonDeclaration>& declarations);

struct PythonIndexRecord {
  // What every document depends on besides the Python files (settings,
  // project name and version, markers), as one digest.
  std::string setup;
  std::map<std::string, PythonFileState> files;  // by path in the tree

  bool operator==(const PythonIndexRecord&) const = default;
};

// What the choice reads of a file of the tree besides its imports.
struct PythonModuleFacts {
  std::vector<PythonDeclaration> declarations;  // python_declarations
  std::set<std::string> words;                  // python_words of the whole text
};

// The imports (python_imports) and the facts of a file of the tree, by its
// path: the imports of every file are asked for once, the facts only of
// the files the choice comes to, once each.
using ImportsOf = std::function<std::vector<PythonImport>(const std::string& file)>;
using FactsOf = std::function<PythonModuleFacts(const std::string& file)>;

// The files of `current` to index again over the index `previous` was
// recorded for, by the rules of the header; nullopt when everything must
// be indexed.
std::optional<std::set<std::string>> python_files_to_index(const PythonIndexRecord& previous,
                                                           const PythonIndexRecord& current,
                                                           const ImportsOf& imports_of,
                                                           const FactsOf& facts_of);

}  // namespace dravik::foreman
