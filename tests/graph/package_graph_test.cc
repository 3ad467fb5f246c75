/*
 * Tests how package definitions and dependencies are read from a SCIP database in the converter's
 * layout and written into a GraphStore. Most cases build the converter's tables by hand from
 * kConverterSchema and insert symbols whose strings carry scheme, manager, package name and
 * version. Mentions tie a chunk, and through it a document, to a symbol with a role bitmask.
 * read_repo_packages turns these into defined packages and (from, to) pairs,
 * populate_graph_for_repo stores them under a repository name, and clear_graph_edges_for_repo
 * removes the edges. The last case runs the real scip-python and scip tools, and it is skipped
 * when they are not on PATH.
 */
#include "dravik/graph/package_graph.h"

#include <gtest/gtest.h>

#include "dravik/base/process.h"
#include "graph_reader.h"
#include "scratch.h"

namespace dravik::graph {
namespace {

using Edges = std::set<std::pair<std::string, std::string>>;
using Nodes = std::set<std::string>;

// The tables `scip expt-convert` writes, as it declares them (the columns
// the graph reads, plus their neighbours).
constexpr const char* kConverterSchema = R"sql(
CREATE TABLE documents (id INTEGER PRIMARY KEY, language TEXT, relative_path TEXT NOT NULL UNIQUE,
                        position_encoding TEXT, text TEXT);
CREATE TABLE chunks (id INTEGER PRIMARY KEY, document_id INTEGER NOT NULL,
                     chunk_index INTEGER NOT NULL, start_line INTEGER NOT NULL,
                     end_line INTEGER NOT NULL, occurrences BLOB NOT NULL);
CREATE TABLE global_symbols (id INTEGER PRIMARY KEY, symbol TEXT NOT NULL UNIQUE,
                             display_name TEXT, kind INTEGER, documentation TEXT,
                             signature BLOB, enclosing_symbol TEXT, relationships BLOB);
CREATE TABLE mentions (chunk_id INTEGER NOT NULL, symbol_id INTEGER NOT NULL,
                       role INTEGER NOT NULL, PRIMARY KEY (chunk_id, symbol_id, role));
CREATE TABLE defn_enclosing_ranges (id INTEGER PRIMARY KEY, document_id INTEGER NOT NULL,
                                    symbol_id INTEGER NOT NULL, start_line INTEGER NOT NULL,
                                    start_char INTEGER NOT NULL, end_line INTEGER NOT NULL,
                                    end_char INTEGER NOT NULL);
)sql";

// The fixture holds only the scratch directory; each test opens its own index.db and, where it
// needs one, a GraphStore on registry.db beside it.
class PackageGraphTest : public ::testing::Test {
 protected:
  testing::GraphContents contents() { return testing::read_graph(dir_ / "registry.db"); }

  testkit::ScratchDir dir_;
};

TEST_F(PackageGraphTest, DocumentsLinkTheirDefinedPackagesToWhatTheyReference) {
  auto scip = sqlite::Database::open(dir_ / "index.db");
  scip.exec(kConverterSchema);
  scip.exec(R"sql(
    INSERT INTO documents (id, relative_path) VALUES (1, 'src/a.ts'), (2, 'tools/t.ts');
    INSERT INTO chunks VALUES (10, 1, 0, 0, 9, x''), (11, 1, 1, 10, 19, x''), (20, 2, 0, 0, 9, x'');
    INSERT INTO global_symbols (id, symbol) VALUES
      (1, 'scip-typescript npm app 1.0.0 src/`a.ts`/f().'),
      (2, 'scip-typescript npm lib 2.0.0 `index.d.ts`/g().'),
      (3, 'scip-typescript npm . . `lib.dom.d.ts`/Window#'),
      (4, 'scip-typescript npm app 1.0.0 src/`b.ts`/h().'),
      (5, 'scip-typescript npm tools 0.1.0 `t.ts`/x().'),
      (6, 'scip-typescript npm left-pad 1.3.0 `index.js`/leftPad().');
    -- role 1 is the definition bit, 8 a read access
    INSERT INTO mentions VALUES (10, 1, 1), (10, 3, 8), (11, 2, 8), (11, 4, 8),
                                (20, 5, 9), (20, 6, 8);
  )sql");

  // Chunks 10 and 11 both belong to src/a.ts, which defines app through symbol 1. So the read of
  // lib's symbol 2 in chunk 11 is a dependency of app, even though chunk 11 defines nothing.
  // Symbol 4 belongs to app itself, and symbol 3 has "." as its package, so neither adds a
  // dependency.
  auto packages = read_repo_packages(scip);
  // tools counts as defined although its only mention has role 9, which contains the definition
  // bit 1 alongside the read bit 8.
  EXPECT_EQ(packages.defined, (std::set<PackageKey>{{"npm", "app"}, {"npm", "tools"}}));
  EXPECT_EQ(packages.dependencies,
            (std::set<std::pair<PackageKey, PackageKey>>{{{"npm", "app"}, {"npm", "lib"}},
                                                         {{"npm", "tools"}, {"npm", "left-pad"}}}));

  GraphStore graph(dir_ / "registry.db");
  // Under repository "web", the defined packages become "web:app" and "web:tools", and lib and
  // left-pad, which no repository defines, become external rows.
  populate_graph_for_repo(graph, "web", scip);
  EXPECT_EQ(contents().nodes, (Nodes{"web:app", "web:tools", ":lib", ":left-pad"}));
  EXPECT_EQ(contents().edges, (Edges{{"web:app", ":lib"}, {"web:tools", ":left-pad"}}));

  // Clearing keeps the packages web defines but drops its edges, along with the external rows that
  // only those edges used.
  clear_graph_edges_for_repo(graph, "web");
  EXPECT_EQ(contents().nodes, (Nodes{"web:app", "web:tools"}));
  EXPECT_EQ(contents().edges, Edges{});
}

// A module or global augmentation is named after the file that declares it,
// and TypeScript names it at every use of the module or global it merges
// into; those uses are no dependency on the augmenting package.
TEST_F(PackageGraphTest, UsesOfAugmentedModulesAndGlobalsDependOnNoAugmentingPackage) {
  auto scip = sqlite::Database::open(dir_ / "index.db");
  scip.exec(kConverterSchema);
  scip.exec(R"sql(
    INSERT INTO documents (id, relative_path) VALUES
      (1, 'packages/dom/src/extra.ts'), (2, 'packages/core/src/index.ts');
    INSERT INTO chunks VALUES (10, 1, 0, 0, 9, x''), (20, 2, 0, 0, 9, x'');
    INSERT INTO global_symbols (id, symbol) VALUES
      (1, 'scip-typescript npm @x/dom 1.0.0 src/`extra.ts`/setup().'),
      (2, 'scip-typescript npm @x/dom 1.0.0 src/`extra.ts`/`"@x/shared"`/'),
      (3, 'scip-typescript npm @x/dom 1.0.0 src/`extra.ts`/global/Window#'),
      (4, 'scip-typescript npm @x/shared 1.0.0 src/`index.ts`/'),
      (5, 'scip-typescript npm @x/core 1.0.0 src/`index.ts`/compile().');
    -- the augmenting file defines its own function and the augmentations,
    -- the core imports the shared module and uses Window: TypeScript names
    -- the augmentations at both uses (role 2 is an import)
    INSERT INTO mentions VALUES (10, 1, 1), (10, 2, 1), (10, 3, 1), (10, 4, 2),
                                (20, 5, 1), (20, 4, 2), (20, 2, 2), (20, 3, 8);
  )sql");

  // Symbols 2 and 3 are named under @x/dom's extra.ts, yet they stand for the "@x/shared" module
  // and the global Window. Core's mentions of them (roles 2 and 8) must add no dependency on
  // @x/dom. Both packages depend on @x/shared through their imports of symbol 4.
  auto packages = read_repo_packages(scip);
  EXPECT_EQ(packages.defined, (std::set<PackageKey>{{"npm", "@x/dom"}, {"npm", "@x/core"}}));
  EXPECT_EQ(packages.dependencies, (std::set<std::pair<PackageKey, PackageKey>>{
                                       {{"npm", "@x/dom"}, {"npm", "@x/shared"}},
                                       {{"npm", "@x/core"}, {"npm", "@x/shared"}}}));
}

TEST_F(PackageGraphTest, MissingConverterTablesFailAndLeaveTheGraphAlone) {
  auto scip = sqlite::Database::open(dir_ / "index.db");
  // The converter tables the graph reads are missing apart from documents.
  scip.exec("CREATE TABLE documents (id INTEGER PRIMARY KEY, relative_path TEXT)");
  GraphStore graph(dir_ / "registry.db");
  // Stores a graph for "web" first, so the test can see whether the failed populate below touched
  // it.
  graph.replace_repo_packages(
      "web", {.defined = {{"npm", "app"}}, .dependencies = {{{"npm", "app"}, {"npm", "lib"}}}});
  // The sqlite error propagates out of populate_graph_for_repo, and web's earlier edge is still
  // there afterwards.
  EXPECT_THROW(populate_graph_for_repo(graph, "web", scip), sqlite::DatabaseError);
  EXPECT_EQ(contents().edges, (Edges{{"web:app", ":lib"}}));
}

// Runs the real indexer and converter (installed by setup.sh) on a small
// Python project that uses the standard library.
TEST_F(PackageGraphTest, ConvertedDatabaseOfTheRealTools) {
  auto project = dir_ / "app";
  testkit::write_file(project / "main.py",
                      "import json\nimport os\n\n\ndef helper(x):\n"
                      "    return os.path.join('a', x)\n\n\ndef run():\n"
                      "    return json.dumps(helper('b'))\n");
  process::RunOptions options;
  options.cwd = project;
  // A nonzero exit is a fatal assertion and a missing program skips the test, but both only return
  // from this lambda; the test checks IsSkipped and HasFatalFailure after each call.
  auto run = [&](const std::vector<std::string>& argv) {
    try {
      auto result = process::run(argv, options);
      ASSERT_EQ(result.exit_code, 0) << argv[0] << ": " << result.stderr_data;
    } catch (const process::ProgramNotFound&) {
      GTEST_SKIP() << argv[0] << " is not on PATH (run setup.sh)";
    }
  };
  // Runs in the project directory because options.cwd is set, so index.scip is written next to
  // main.py, where the converter below reads it.
  run({"scip-python", "index", ".", "--project-name", "app", "--project-version", "0.1", "--output",
       "index.scip"});
  if (IsSkipped() || HasFatalFailure()) return;
  run({"scip", "expt-convert", "--output", "index.db", "index.scip"});
  if (IsSkipped() || HasFatalFailure()) return;

  auto scip = sqlite::Database::open(project / "index.db");
  GraphStore graph(dir_ / "registry.db");
  populate_graph_for_repo(graph, "app", scip);
  // The json and os imports resolve to the standard library, which shows up as one external
  // ":python-stdlib" package.
  EXPECT_EQ(contents().nodes, (Nodes{"app:app", ":python-stdlib"}));
  EXPECT_EQ(contents().edges, (Edges{{"app:app", ":python-stdlib"}}));
}

}  // namespace
}  // namespace dravik::graph
