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
// several threads need no lock. The keys it files a candidate under
// (spelling_keys) and the lookup over them (find_spelled) serve a store of
// the keys as well: a snapshot that keeps them answers without building the
// whole index.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dravik/symbols/name_map.h"

namespace dravik::symbols {

// How a candidate is filed: the lower-cased last segment of each name it
// answers to (distinct, none for a candidate that never matches), and its
// role.
struct SpellingKeys {
  std::vector<std::string> keys;
  bool module = false;
  bool file_namespace = false;  // a module named after its file ("`index.ts`")
};

// The keys of `candidate`, listed under `name` in its map. Snapshots store
// them (declbase/syntax_spellings.h): keys that change make a new store
// format (declbase/facts.h).
SpellingKeys spelling_keys(const Candidate& candidate, std::string_view name);

// The role spelling_keys gives `candidate`, its keys left out: what a lookup
// over stored keys needs of a candidate it reads.
SpellingKeys spelling_role(const Candidate& candidate, std::string_view name);

// A candidate filed under one key.
struct SpellingEntry {
  const Candidate* candidate;  // one object per candidate across all keys
  bool module;
  bool file_namespace;
  std::size_t order;  // position in the map: keys in order, then lists
};

struct SpellingHit {
  const Candidate* candidate;  // as the entry holds it
  bool exact_case;             // the query's segments matched with their case
  bool module;                 // the candidate is a module pseudo-symbol
};

// The entries filed under each key.
using SpellingBuckets = std::unordered_map<std::string, std::vector<SpellingEntry>>;

// The keys find_spelled looks up in its buckets for `query`.
std::vector<std::string> query_keys(std::string_view query);

// The candidates `query` names among those `buckets` file: those it
// matches with its case, or when there are none, those it matches without.
// Declarations come in map order, then modules. Empty when the query has
// no segments.
std::vector<SpellingHit> find_spelled(std::string_view query, const SpellingBuckets& buckets);

class SpellingIndex {
 public:
  explicit SpellingIndex(std::shared_ptr<const NameMap> map);

  using Hit = SpellingHit;

  // find_spelled over the whole map.
  std::vector<Hit> find(std::string_view query) const;

 private:
  std::shared_ptr<const NameMap> map_;
  SpellingBuckets by_last_segment_;
};

// What a lookup found: the hits, whose candidates are owned by `held` (a
// lookup over a built index) or by `candidates` (one over stored spellings).
struct SpelledHits {
  std::shared_ptr<const SpellingIndex> held = nullptr;
  std::deque<Candidate> candidates = {};
  std::vector<SpellingHit> hits = {};
};

// `index`->find(query), with the index kept alive for the hits.
SpelledHits find_in(std::shared_ptr<const SpellingIndex> index, std::string_view query);

}  // namespace dravik::symbols
