// SpellingIndex: the candidates of a name map found by the segments of a
// spelled name (spelling.h), whatever separators, generic arguments or
// accessor markers the query or the stored names carry, with their case or
// without it.
//
// Candidates play one of three roles. Declarations (types, functions,
// methods, fields) match a query whose segments end theirs, or end their
// file's path and theirs where the map knows their location. A file's
// module pseudo-symbol (SCIP's "`pkg.mod`/__init__:", a file's namespace
// "src/`index.ts`/", a namespace or package of the syntax baseline) matches
// by its module's segments, with or without the file's suffix, and only a
// module-like query (a path, or a dotted name) unless no declaration
// matches at all or none matches with the case the module matches with
// ("flask" is the package, not the class Flask). A META symbol other than a module (the TypeScript
// indexer's "render0:" for a variable local to a function) is no
// declaration and never matches.
//
// Built once from a map that it keeps alive; then only read, so readers on
// several threads need no lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dravik/symbols/name_map.h"

namespace dravik::symbols {

class SpellingIndex {
 public:
  explicit SpellingIndex(std::shared_ptr<const NameMap> map);

  struct Hit {
    const Candidate* candidate;  // owned by the map, valid while the index lives
    bool exact_case;             // the query's segments matched with their case
    bool module;                 // the candidate is a module pseudo-symbol
  };

  // The candidates `query` names: those it matches with its case, or when
  // there are none, those it matches without. Declarations come in map
  // order, then modules. Empty when the query has no segments.
  std::vector<Hit> find(std::string_view query) const;

 private:
  struct Entry {
    const Candidate* candidate;
    bool module;
    bool file_namespace;  // a module named after its file ("`index.ts`")
    std::size_t order;    // position in the map: keys in order, then lists
  };

  std::shared_ptr<const NameMap> map_;
  // The lower-cased last segment of each name a candidate answers to.
  std::unordered_map<std::string, std::vector<Entry>> by_last_segment_;
};

}  // namespace dravik::symbols
