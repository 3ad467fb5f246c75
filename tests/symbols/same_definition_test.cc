/*
 * Checks which symbols same_definition_symbols groups as one definition, and that resolve prefers
 * the symbol the repository itself defines. The fixture stores greet() under several SCIP
 * spellings. It also adds a documents table whose __init__.py makes src/pkg a package, and gives
 * kInside a different mention role from the rest. Symbols whose module path names that definition
 * from outside join its group. Those from another module path, another indexer or another owner
 * stay alone.
 */
#include "dravik/symbols/same_definition.h"

#include <gtest/gtest.h>

#include "dravik/symbols/resolve.h"
#include "scratch.h"
#include "symbol_db.h"

namespace dravik::symbols {
namespace {

// greet() of the repository's src/pkg/helpers.py, and symbols that others
// give a greet().
const std::string kInside = "scip-python python . abc `src.pkg.helpers`/greet().";
const std::string kInstalled = "scip-python python pkg 1.0 `pkg.helpers`/greet().";
// kInstalled names src/pkg/helpers.py by its module path below src, while kFlat keeps the full
// repository path; both come from a package version rather than the repository.
const std::string kFlat = "scip-python python pkg 1.0 `src.pkg.helpers`/greet().";
const std::string kUnrelated = "scip-python python util 2.0 `helpers`/greet().";
const std::string kOtherIndexer = "scip-typescript npm pkg 1.0 `pkg.helpers`/greet().";
const std::string kMember = "scip-python python pkg 1.0 `pkg.helpers`/Greeter#greet().";

class SameDefinitionTest : public ::testing::Test {
 protected:
  SameDefinitionTest()
      : db_(testing::symbol_db(dir_ / "index.db",
                               {kInside, kInstalled, kFlat, kUnrelated, kOtherIndexer, kMember})) {
    // Only the first is defined in the documents; src/pkg is a package.
    db_.exec(
        "CREATE TABLE documents (id INTEGER PRIMARY KEY, relative_path TEXT);"
        "INSERT INTO documents (relative_path) VALUES ('src/pkg/__init__.py');"
        "INSERT INTO mentions SELECT 1, id, CASE id WHEN 1 THEN 1 ELSE 8 END FROM global_symbols");
  }
  testkit::ScratchDir dir_;
  sqlite::Database db_;
};

TEST_F(SameDefinitionTest, TheRepositorysSymbolAndThoseNamingItsDefinitionFromOutside) {
  const std::vector<std::string> group = {kInside, kInstalled, kFlat};
  EXPECT_EQ(same_definition_symbols(db_, kInside), group);
  EXPECT_EQ(same_definition_symbols(db_, kInstalled), group);
  // "helpers" is no module of its own under src/pkg, a package.
  EXPECT_EQ(same_definition_symbols(db_, kUnrelated), std::vector<std::string>{kUnrelated});
  EXPECT_EQ(same_definition_symbols(db_, kOtherIndexer), std::vector<std::string>{kOtherIndexer});
  // kMember is a method of Greeter, not the module-level greet, so it groups with nothing.
  EXPECT_EQ(same_definition_symbols(db_, kMember), std::vector<std::string>{kMember});
  EXPECT_TRUE(defined_in_documents(db_, kInside));
  EXPECT_FALSE(defined_in_documents(db_, kInstalled));
}

TEST_F(SameDefinitionTest, WhatTheRepositoryDefinesWinsResolution) {
  // 'greet' and 'helpers.greet' match several stored symbols, yet resolve picks kInside, the one
  // defined in the documents, instead of failing as ambiguous. A full symbol string still names
  // itself exactly.
  EXPECT_EQ(resolve(db_, "greet"), kInside);
  EXPECT_EQ(resolve(db_, "helpers.greet"), kInside);
  EXPECT_EQ(resolve(db_, kInstalled), kInstalled);
}

}  // namespace
}  // namespace dravik::symbols
