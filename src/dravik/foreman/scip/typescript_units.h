// What scip-typescript's index of one project depends on, so that a later
// run may take the index an earlier run made of it instead of indexing it
// again.
//
// The indexer's output for a project depends on more than each file's own
// text: the names of anonymous types (`typeLiteral303`), the numbers of
// local symbols and the order in which it prints the members of a union
// follow what its process indexed and checked before. So a unit is what one
// process indexes (a project, or a round's projects on a small tree:
// typescript_projects.h), and its index is that of a run with the same
// inputs: the tree's set of files, the unit (its configurations, or the
// files and base of a project of our own), the bytes of each file the
// index holds a document of, and the surface (typescript_surface.h) of
// every other file, which its program may import.
// A configuration is a file of the tree like any other, so a change to one
// changes every project's inputs, and so does a file added or removed.
// Pure functions of their arguments.
#pragma once

#include <map>
#include <set>
#include <string>

namespace dravik::foreman {

// A file of the tree as a project's inputs take it.
struct TypeScriptFileState {
  std::string content;  // SHA-256 of the bytes
  std::string surface;  // typescript_surface_digest

  bool operator==(const TypeScriptFileState&) const = default;
};

// The signature of the unit `project` (a text that tells it from every
// other unit of the tree) over the tree `files` (by repository path),
// whose index holds the documents `documents`: SHA-256 over the tree's
// paths, the project, the contents of `documents` and the surfaces of the
// other files.
std::string typescript_unit_signature(const std::map<std::string, TypeScriptFileState>& files,
                                      const std::string& project,
                                      const std::set<std::string>& documents);

}  // namespace dravik::foreman
