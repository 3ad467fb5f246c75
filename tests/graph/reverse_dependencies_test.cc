/*
 * Checks the reverse-dependency walk over a small package graph. The fixture writes three
 * repositories into a registry database, closes the writable store and reopens the file read-only
 * for the queries. walk looks up every package row with a given name and passes their ids, a depth
 * and a count limit to reverse_dependencies. It flattens each dependant to one string so that a
 * whole result compares as a single vector. The tests show that each dependant appears once at its
 * shortest distance, that a depth or count limit sets the truncated flag, and that a missing file
 * opens as no graph.
 */
#include "dravik/graph/reverse_dependencies.h"

#include <gtest/gtest.h>

#include "dravik/graph/graph_store.h"
#include "scratch.h"

namespace dravik::graph {
namespace {

// lib <- tool <- app, and app also depends on lib directly; left-pad is
// external.
class ReverseDependenciesTest : public ::testing::Test {
 protected:
  ReverseDependenciesTest() {
    GraphStore store(dir_ / "registry.db");
    store.replace_repo_packages("lib", packages({"npm", "lib"}, {{"npm", "left-pad"}}));
    store.replace_repo_packages("tool", packages({"npm", "tool"}, {{"npm", "lib"}}));
    store.replace_repo_packages("app", packages({"npm", "app"}, {{"npm", "tool"}, {"npm", "lib"}}));
    // The writable store is closed before the same file is opened read-only, so the queries see
    // the finished writes.
    store.close();
    graph_ = open_graph_readonly(dir_ / "registry.db");
  }

  // Builds one repository's packages: a single defined package plus one dependency edge from it to
  // each used key. An empty uses list gives a package with no edges.
  static RepoPackages packages(const PackageKey& defined, std::vector<PackageKey> uses) {
    RepoPackages out{.defined = {defined}};
    for (const auto& used : uses) out.dependencies.emplace(defined, used);
    return out;
  }

  // "repo@depth<-dependency,..." per dependant.
  std::vector<std::string> walk(const std::string& name, int depth, std::size_t max = 100,
                                bool* truncated = nullptr) {
    std::vector<std::int64_t> ids;
    // Every row with that name adds its id, so a name that is defined nowhere gives an empty id
    // list.
    for (const PackageRow& row : find_packages(*graph_, name)) ids.push_back(row.id);
    ReverseDependencies found = reverse_dependencies(*graph_, ids, depth, max);
    if (truncated) *truncated = found.truncated;
    std::vector<std::string> out;
    for (const Dependant& d : found.dependants) {
      // For example, lib reached at depth 1 through left-pad becomes "lib@1<-left-pad,". Each via
      // name keeps its trailing comma.
      std::string text = d.package.repo + "@" + std::to_string(d.depth) + "<-";
      for (const PackageRow& via : d.depends_on) text += via.name + ",";
      out.push_back(text);
    }
    return out;
  }

  testkit::ScratchDir dir_;
  std::optional<sqlite::Database> graph_;
};

TEST_F(ReverseDependenciesTest, EachDependantOnceAtItsSmallestDepth) {
  bool truncated = true;
  // app reaches left-pad through tool at depth 3 and through lib at depth 2. It is listed once, at
  // depth 2 and via lib only.
  EXPECT_EQ(walk("left-pad", 3, 100, &truncated),
            (std::vector<std::string>{"lib@1<-left-pad,", "tool@2<-lib,", "app@2<-lib,"}));
  EXPECT_FALSE(truncated);
  EXPECT_EQ(walk("lib", 3), (std::vector<std::string>{"tool@1<-lib,", "app@1<-lib,"}));
  // Nothing depends on app, so the walk from it is empty.
  EXPECT_EQ(walk("app", 3), std::vector<std::string>{});
}

TEST_F(ReverseDependenciesTest, DepthAndCountLimitsSayTheAnswerWasCut) {
  bool truncated = false;
  // With depth 1 only lib is reached; tool and app lie beyond that depth, so the result is marked
  // truncated.
  EXPECT_EQ(walk("left-pad", 1, 100, &truncated), (std::vector<std::string>{"lib@1<-left-pad,"}));
  EXPECT_TRUE(truncated);
  truncated = false;
  // A count limit of 2 stops after lib and tool and drops app, which also sets the flag.
  EXPECT_EQ(walk("left-pad", 3, 2, &truncated),
            (std::vector<std::string>{"lib@1<-left-pad,", "tool@2<-lib,"}));
  EXPECT_TRUE(truncated);
}

TEST_F(ReverseDependenciesTest, NoGraphFileIsNoGraph) {
  // A missing file gives an empty optional rather than a newly created database.
  EXPECT_FALSE(open_graph_readonly(dir_ / "missing.db").has_value());
}

}  // namespace
}  // namespace dravik::graph
