// The Python files of a scip-python tree (python_tree.h) as they are now:
// their texts, and the record (python_increment.h) that an index made from
// them keeps. Runs on the caller's thread.
#pragma once

#include <map>
#include <string>

#include "dravik/declbase/manifest.h"
#include "dravik/foreman/scip/python_increment.h"
#include "dravik/foreman/scip/python_tree.h"
#include "dravik/syntax/parser_pool.h"

namespace dravik::foreman {

struct PythonTreeState {
  std::map<std::string, std::string> texts;  // by path in the tree
  // The stand-ins made for the record (of the files whose bytes `previous`
  // did not record), by path in the tree.
  std::map<std::string, std::string> stand_ins;
  PythonIndexRecord record;
};

// Reads every Python file of `tree`. The record's setup digests the tree's
// settings (pyrightconfig.json without the tree's own location, the
// pyproject.toml it carries), the project's name and version, the
// repository's py.typed markers (`manifest`) and `environment` (what the
// indexer is told is installed, python_environment.h); a file's stand-in
// digest is taken from `previous` (files by path) when it records the same
// bytes, else computed with `pool`. Throws OsError for a file that cannot
// be read.
PythonTreeState read_python_tree_state(const PythonScipTree& tree,
                                       const declbase::SourceManifest& manifest,
                                       const std::string& environment,
                                       const std::map<std::string, PythonFileState>* previous,
                                       syntax::ParserPool& pool);

}  // namespace dravik::foreman
