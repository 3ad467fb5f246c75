/*
 * Tests GraphStore on a scratch registry database: each case writes repositories' packages with
 * replace_repo_packages, clear_outgoing_edges or forget_repo and reads the tables back through
 * read_graph as "<repo>:<name>" labels. A package that no registered repository defines shows up
 * with an empty repo, as ":lib". The cases check that such an external row is taken over when a
 * repository defines the package, dropped once nothing uses it, and brought back when its defining
 * repository is forgotten.
 */
#include "dravik/graph/graph_store.h"

#include <gtest/gtest.h>

#include "graph_reader.h"
#include "scratch.h"

namespace dravik::graph {
namespace {

using Edges = std::set<std::pair<std::string, std::string>>;
using Nodes = std::set<std::string>;

const PackageKey kApp{"npm", "app"};
const PackageKey kLib{"npm", "lib"};
const PackageKey kTool{"npm", "tool"};
const PackageKey kLeftPad{"npm", "left-pad"};

// Builds a RepoPackages that defines only `from`, with one (from, key) dependency for each key in
// `to`; an empty list gives a repository that defines its package and depends on nothing, as lib-a
// and lib-b do.
RepoPackages depends(const PackageKey& from, std::initializer_list<PackageKey> to) {
  RepoPackages packages{.defined = {from}};
  for (const auto& key : to) packages.dependencies.emplace(from, key);
  return packages;
}

class GraphStoreTest : public ::testing::Test {
 protected:
  // Reopens the registry on each call, so the result reflects every write made through graph_ so
  // far.
  testing::GraphContents contents() { return testing::read_graph(dir_ / "registry.db"); }

  // dir_ is declared before graph_, so the directory exists when the store opens registry.db in it
  // and is removed only after the store is destroyed.
  testkit::ScratchDir dir_;
  GraphStore graph_{dir_ / "registry.db"};
};

TEST_F(GraphStoreTest, DependenciesLinkToTheRepositoryThatDefinesThem) {
  graph_.replace_repo_packages("app", depends(kApp, {kLib, kLeftPad}));
  // lib is not registered yet, so app's dependencies land on external rows with an empty repo.
  EXPECT_EQ(contents().nodes, (Nodes{"app:app", ":lib", ":left-pad"}));

  // lib is registered later: the external row becomes lib's and app's edge follows it.
  graph_.replace_repo_packages("lib", depends(kLib, {kLeftPad}));
  // tool registers after lib, so its edge goes straight to "lib:lib".
  graph_.replace_repo_packages("tool", depends(kTool, {kLib}));
  auto graph = contents();
  // left-pad stays external; app's and lib's edges to it share the one ":left-pad" row.
  EXPECT_EQ(graph.nodes, (Nodes{"app:app", "lib:lib", "tool:tool", ":left-pad"}));
  EXPECT_EQ(graph.edges, (Edges{{"app:app", "lib:lib"},
                                {"app:app", ":left-pad"},
                                {"lib:lib", ":left-pad"},
                                {"tool:tool", "lib:lib"}}));
}

TEST_F(GraphStoreTest, RepopulatingReplacesOnlyThatRepositorysEdges) {
  graph_.replace_repo_packages("app", depends(kApp, {kLib, kLeftPad}));
  graph_.replace_repo_packages("tool", depends(kTool, {kLib}));
  // Repopulating app without left-pad removes its last user, so ":left-pad" goes while ":lib"
  // stays, since both app and tool still point at it.
  graph_.replace_repo_packages("app", depends(kApp, {kLib}));
  auto graph = contents();
  EXPECT_EQ(graph.nodes, (Nodes{"app:app", "tool:tool", ":lib"}));  // unused external dropped
  EXPECT_EQ(graph.edges, (Edges{{"app:app", ":lib"}, {"tool:tool", ":lib"}}));
}

TEST_F(GraphStoreTest, ClearingDropsOutgoingEdgesAndKeepsIdentities) {
  graph_.replace_repo_packages("lib", depends(kLib, {kLeftPad}));
  graph_.replace_repo_packages("app", depends(kApp, {kLib}));
  // lib's row keeps its identity as "lib:lib", so app's edge to it survives; only lib's own edge
  // and the now unused ":left-pad" go.
  graph_.clear_outgoing_edges("lib");
  auto graph = contents();
  EXPECT_EQ(graph.nodes, (Nodes{"app:app", "lib:lib"}));
  EXPECT_EQ(graph.edges, (Edges{{"app:app", "lib:lib"}}));
}

TEST_F(GraphStoreTest, ForgettingLeavesNoEdgeWithoutItsPackages) {
  graph_.replace_repo_packages("lib", depends(kLib, {kLeftPad}));
  graph_.replace_repo_packages("app", depends(kApp, {kLib}));
  // lib's row turns back into the external ":lib" that app still points at.
  graph_.forget_repo("lib");
  EXPECT_EQ(contents().nodes, (Nodes{"app:app", ":lib"}));
  EXPECT_EQ(contents().edges, (Edges{{"app:app", ":lib"}}));

  // app was the last user of ":lib", so both tables end up empty.
  graph_.forget_repo("app");
  EXPECT_EQ(contents().nodes, Nodes{});
  EXPECT_EQ(contents().edges, Edges{});
}

TEST_F(GraphStoreTest, ForgettingMergesIntoAnExistingExternalRow) {
  // Two repositories define lib; each forgotten one hands its dependents over.
  graph_.replace_repo_packages("lib-a", depends(kLib, {}));
  graph_.replace_repo_packages("lib-b", depends(kLib, {}));
  // Per the case's comment, with two definers app links to lib-a, the first one registered.
  graph_.replace_repo_packages("app", depends(kApp, {kLib}));    // links to lib-a's row
  graph_.forget_repo("lib-a");                                   // app -> ":lib"
  graph_.replace_repo_packages("tool", depends(kTool, {kLib}));  // links to lib-b's row
  // Forgetting lib-b hands tool over to ":lib", which already exists from lib-a; the expected
  // result is one ":lib" node with both edges.
  graph_.forget_repo("lib-b");
  auto graph = contents();
  EXPECT_EQ(graph.nodes, (Nodes{"app:app", "tool:tool", ":lib"}));
  EXPECT_EQ(graph.edges, (Edges{{"app:app", ":lib"}, {"tool:tool", ":lib"}}));
}

}  // namespace
}  // namespace dravik::graph
