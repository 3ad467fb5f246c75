// Which files of a repository were built from its other files: a package's
// bundles and compiled copies, which answers list after the sources (and
// after tests, as the copies they are). A file is built output when
//   - it lies in a `dist/` or `build/` folder of a package whose sources the
//     repository tracks too (a file of a language the syntax layer reads
//     beside that folder: dist/axios.js beside lib/axios.js);
//   - its name marks it minified (`app.min.js`, `app-min.js`);
//   - it is JavaScript or TypeScript that reads as built: a bundler's
//     one-line banner with a version (`/*! Axios v1.7.2 ... */`), a line in
//     its first 4 KB longer than people write, or a source-map line at its
//     end.
// The contents are read from the working tree, a few KB of each file.
//
// One per answer, used on one thread; it reads each file and asks the
// snapshot about each folder once.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "dravik/base/sqlite.h"
#include "dravik/server/tool_repo.h"

namespace dravik::server {

class BuiltOutput {
 public:
  // REQUIRES: `db` is the snapshot's connection, held (SnapshotConnection::
  // use) for as long as the object is used.
  BuiltOutput(const RepoSnapshot& snapshot, sqlite::Database& db);
  BuiltOutput(const BuiltOutput&) = delete;
  BuiltOutput& operator=(const BuiltOutput&) = delete;

  // True when the repository file `path` is built output.
  bool contains(const std::string& path);

 private:
  bool in_built_folder(const std::string& path);
  bool reads_as_built(const std::string& path) const;

  const RepoSnapshot& snapshot_;
  sqlite::Database& db_;
  std::map<std::string, bool> files_;
  std::map<std::string, bool> packages_with_sources_;  // by the folder holding dist/ or build/
};

namespace detail {

// True for a file name marked minified: "x.min.js", "x-min.css".
bool minified_name(std::string_view name);

// True when `head` (the first bytes of a file) and `tail` (its last bytes)
// read as a bundle or a minified file (see above).
bool reads_as_built(std::string_view head, std::string_view tail);

}  // namespace detail
}  // namespace dravik::server
