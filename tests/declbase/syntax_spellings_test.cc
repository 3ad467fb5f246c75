/*
 * Checks that find_stored_spellings, which reads the spellings a build stores, returns the same
 * hits in the same order as a SpellingIndex built in memory from every declaration that
 * syntax_name_map yields. A scratch git repository of mixed-language declarations is built, then
 * changed, committed and built again from the first snapshot. Both databases are then queried with
 * fixed spellings plus every stored name and qualified name, each in its own case and lower-cased.
 */
#include "dravik/declbase/syntax_spellings.h"

#include <gtest/gtest.h>

#include <set>

#include "dravik/declbase/build.h"
#include "dravik/declbase/capture.h"
#include "dravik/declbase/finalize.h"
#include "dravik/declbase/syntax_name_map.h"
#include "scratch.h"

namespace dravik::declbase {
namespace {

namespace fs = std::filesystem;

// Declarations of several languages, with names that differ only in case,
// modules, namespaces, file-named modules and CommonJS exports.
const std::vector<std::pair<std::string, std::string>> FILES = {
    {"pkg/__init__.py", "from .core import Flask\n"},
    {"pkg/core.py",
     "class Flask:\n    def run(self):\n        pass\n\n"
     "def flask():\n    pass\n\nclass Config(dict):\n    def from_file(self):\n        pass\n"},
    {"pkg/sub/helpers.py", "def run():\n    pass\n\nclass Run:\n    pass\n"},
    {"src/hono.ts",
     "export class Hono {\n  route(path: string) { return path; }\n}\n"
     "export namespace Hono2 {\n  export function inner() {}\n}\n"},
    {"src/index.ts", "export function createStore() {}\nexport const store = createStore();\n"},
    {"lib/express.js",
     "exports.json = function json() {};\nmodule.exports.raw = function () {};\n"},
    {"server/run.go",
     "package server\n\ntype Engine struct{}\n\nfunc (e *Engine) Run() {}\n\nfunc New() *Engine "
     "{ return nil }\n"},
    {"include/box.h", "namespace geo {\nstruct Box {\n  int area() const;\n};\n}\n"},
    {"src/box.cc", "#include \"box.h\"\nnamespace geo {\nint Box::area() const { return 1; }\n}\n"},
    {"src/lib.rs",
     "pub mod standard {\n  pub struct StandardImpl;\n  impl StandardImpl {\n    pub "
     "fn wtr(&self) {}\n  }\n}\n"},
};

// Only these three fields of a SpellingHit are compared; the defaulted == lets EXPECT_EQ compare
// whole vectors of them.
struct Hit {
  std::string symbol;
  bool exact_case;
  bool module;
  bool operator==(const Hit&) const = default;
};

// Keeps the order of found, so the comparison also checks the order of the hits.
std::vector<Hit> hits_of(const std::vector<symbols::SpellingHit>& found) {
  std::vector<Hit> hits;
  for (const symbols::SpellingHit& hit : found) {
    hits.push_back({hit.candidate->symbol, hit.exact_case, hit.module});
  }
  return hits;
}

// Every spelling a lookup may meet: each stored name and qualified name, in
// its case and lower-cased, and the paths and forms agents type.
std::set<std::string> queries(sqlite::Database& db) {
  // The empty string and no_such_name make lookups that find nothing agree too, as two empty
  // vectors.
  std::set<std::string> out = {"pkg",
                               "pkg/core.py",
                               "pkg.core",
                               "src/hono.Hono",
                               "hono",
                               "index",
                               "src/index",
                               "express.json",
                               "geo::Box",
                               "Box::area",
                               "standard::StandardImpl::wtr",
                               "RUN",
                               "Engine.Run",
                               "server.Engine.Run",
                               "",
                               "no_such_name",
                               "pkg/sub/helpers.run"};
  // Every row adds up to four spellings; the set drops repeats, e.g. "Flask" adds "Flask" and
  // "flask", which is also a stored name of its own.
  for (sqlite::Statement rows = db.prepare("SELECT name, qualified_name FROM syntax_symbols");
       rows.step();) {
    for (int column = 0; column < 2; ++column) {
      std::string text = rows.column_text(column);
      out.insert(text);
      // The unsigned char cast keeps std::tolower from getting a negative value for bytes above
      // 127.
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out.insert(text);
    }
  }
  return out;
}

// The stored spellings find what the index built from every declaration
// finds, in its order, for every spelling; in a build started from the
// previous snapshot as well, where a commit changed declarations.
TEST(SyntaxSpellingsTest, StoredLookupsFindWhatTheWholeIndexFinds) {
  testkit::ScratchDir dir;
  const fs::path repo = dir / "repo";
  testkit::make_git_repo(repo, FILES);
  syntax::ParserPool pool;
  // Builds the declbase at db_path from freshly captured sources, starting from previous when one
  // is given, then finalizes the snapshot so the stored spellings can be read back.
  auto build = [&](const fs::path& db_path, sqlite::Database* previous) {
    BuildOptions options;
    options.pool = &pool;
    options.previous = previous;
    options.repo_path = repo;
    const SyntaxBuildReport report =
        build_declbase(db_path, capture_sources(repo, db_path.string() + ".scratch"), options);
    sqlite::Database built = sqlite::Database::open(db_path);
    finalize_snapshot(built, {"0123", "abc", "2026-01-01T00:00:00+00:00", "hash", "disabled"});
    return report;
  };
  // A fresh build; the changes below give the second build declarations that are added, renamed,
  // removed and dropped with a whole file.
  build(dir / "first.db", nullptr);
  testkit::write_file(repo / "pkg/core.py",
                      "class Flask:\n    def serve(self):\n        pass\n\nclass Run:\n    pass\n");
  fs::remove(repo / "src/hono.ts");
  testkit::commit_all(repo);
  // The first database stays open while the second build reads it as its previous snapshot.
  sqlite::Database first = sqlite::Database::open(dir / "first.db");
  // Without started_from_previous the second database would only repeat the fresh-build path.
  EXPECT_TRUE(build(dir / "second.db", &first).started_from_previous);

  for (const char* name : {"first.db", "second.db"}) {
    sqlite::Database db = sqlite::Database::open(dir / name);
    ASSERT_TRUE(has_syntax_spellings(db));
    // uncovered_only = false makes the reference index hold every declaration.
    const symbols::SpellingIndex whole(syntax_name_map(db, {.uncovered_only = false}));
    std::size_t found = 0;
    for (const std::string& query : queries(db)) {
      const std::vector<Hit> expected = hits_of(whole.find(query));
      found += expected.size();
      EXPECT_EQ(hits_of(find_stored_spellings(db, query).hits), expected) << name << ": " << query;
    }
    // Guards against a vacuous pass in which both sides find nothing for every query.
    EXPECT_GT(found, 40u) << name;
  }
}

}  // namespace
}  // namespace dravik::declbase
