// The repairs that join what scip-python names twice: a stub's names and
// its module's, a symbol used undefined and the definition it means, and
// the names `__all__` lists and what they name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "document_builder.h"
#include "dravik/unpacker/annotated_variables.h"
#include "dravik/unpacker/export_lists.h"
#include "dravik/unpacker/stub_modules.h"
#include "dravik/unpacker/symbol_roles.h"
#include "dravik/unpacker/undefined_symbols.h"
#include "scip.pb.h"

namespace dravik::unpacker {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testkit::DocumentBuilder;
using testkit::spelled;

// (symbol descriptors, definition, has an extent) of each occurrence of a
// document on a name.
std::vector<std::tuple<std::string, bool, bool>> roles_of(const scip::Document& document) {
  std::vector<std::tuple<std::string, bool, bool>> out;
  for (const scip::Occurrence& occurrence : document.occurrences()) {
    if (occurrence.symbol().ends_with("__init__:")) continue;
    out.emplace_back(occurrence.symbol().substr(std::string(testkit::PKG).size()),
                     (occurrence.symbol_roles() & SymbolRoles::DEFINITION) != 0,
                     occurrence.enclosing_range_size() > 0);
  }
  return out;
}

// pkg/__init__.py binds astuple, NOTHING and Thing from its modules; its
// stub declares them again (astuple by two overload signatures, the second
// of which the indexer takes for a use; NOTHING by an annotation, which the
// indexer names as a term inside a term), with a name of its own; a test
// uses them through the stub.
class StubModules : public ::testing::Test {
 protected:
  StubModules() {
    DocumentBuilder(index_, facts_, "pkg/_funcs.py", "`pkg._funcs`",
                    "def astuple(inst): ...\nNOTHING = object()\n")
        .occurrence("astuple", "`pkg._funcs`/astuple().", scip::Definition)
        .extent({0, 0, 22})
        .occurrence("NOTHING", "`pkg._funcs`/NOTHING.", scip::Definition);
    DocumentBuilder(index_, facts_, "pkg/_things.py", "`pkg._things`",
                    "class Thing:\n    def m(self): ...\n")
        .occurrence("Thing", "`pkg._things`/Thing#", scip::Definition)
        .occurrence("m", "`pkg._things`/Thing#m().", scip::Definition);
    DocumentBuilder(index_, facts_, "pkg/__init__.py", "pkg",
                    "from ._funcs import astuple, NOTHING\nfrom ._things import Thing\n")
        .occurrence("astuple", "`pkg._funcs`/astuple().")
        .occurrence("Thing", "`pkg._things`/Thing#")
        .facts()
        .imported_names = {{"._funcs", "astuple", "astuple"},
                           {"._funcs", "NOTHING", "NOTHING"},
                           {"._things", "Thing", "Thing"}};
    DocumentBuilder stub(index_, facts_, "pkg/__init__.pyi", "pkg", kStub);
    stub.occurrence("astuple", "pkg/astuple().", scip::Definition)
        .extent({2, 0, 2, 35})
        .occurrence("astuple", "pkg/astuple().", scip::ReadAccess, 1)
        .occurrence("only_here", "pkg/only_here().", scip::Definition)
        .occurrence("Thing", "pkg/Thing#", scip::Definition)
        .occurrence("m", "pkg/Thing#m().", scip::Definition)
        .occurrence("NOTHING", "pkg/NOTHING.NOTHING.", scip::Definition);
    stub.facts().declared_names = {
        {2, 4, 2, 11}, {4, 4, 4, 11}, {5, 4, 5, 13}, {6, 6, 6, 11}, {7, 8, 7, 9}};
    stub.document().add_symbols()->set_symbol(testkit::symbol("pkg/astuple()."));
    stub.document().add_symbols()->set_symbol(testkit::symbol("pkg/Thing#"));
    index_.mutable_documents(0)->add_symbols()->set_symbol(
        testkit::symbol("`pkg._funcs`/astuple()."));
    DocumentBuilder(index_, facts_, "tests/test_a.py", "`tests.test_a`", kTest)
        .occurrence("astuple", "pkg/astuple().")
        .occurrence("Thing", "pkg/Thing#")
        .occurrence("m", "pkg/Thing#m().");
  }

  static constexpr const char* kStub =
      "from typing import overload\n@overload\ndef astuple(inst: int) -> int: ...\n"
      "@overload\ndef astuple(inst: str) -> str: ...\ndef only_here() -> None: ...\n"
      "class Thing:\n    def m(self) -> None: ...\nNOTHING: int\n";
  static constexpr const char* kTest = "import pkg\npkg.astuple(1)\npkg.Thing().m()\n";

  scip::Index index_;
  detail::FactsByPath facts_;
};

TEST_F(StubModules, AStubsNamesAreWhatItsModuleBindsAndItsLinesDeclare) {
  // As the rewrite does first: NOTHING named once.
  EXPECT_EQ(detail::join_annotated_variables(index_), 1u);
  const detail::ModuleTable modules(index_, facts_);
  EXPECT_EQ(detail::join_stubs_to_modules(index_, facts_, modules),
            (detail::StubRepairCount{.joined = 3, .declared = 2}));
  // Uses through the stub reach the implementation, members included.
  EXPECT_THAT(
      spelled(index_.documents(4), kTest),
      ElementsAre(Pair("astuple", "`pkg._funcs`/astuple()."), Pair("Thing", "`pkg._things`/Thing#"),
                  Pair("m", "`pkg._things`/Thing#m().")));
  // Every signature declares the implementation, without a body; a name
  // the module does not bind stays the stub's.
  EXPECT_THAT(roles_of(index_.documents(3)),
              ElementsAre(std::tuple{"`pkg._funcs`/astuple().", true, false},
                          std::tuple{"`pkg._funcs`/astuple().", true, false},
                          std::tuple{"pkg/only_here().", true, false},
                          std::tuple{"`pkg._things`/Thing#", true, false},
                          std::tuple{"`pkg._things`/Thing#m().", true, false},
                          std::tuple{"`pkg._funcs`/NOTHING.", true, false}));
  // The implementation keeps its SymbolInformation; the stub's goes, or
  // moves to the symbol where that has none.
  std::vector<std::string> informed;
  for (const scip::Document& document : index_.documents()) {
    for (const auto& info : document.symbols()) informed.push_back(info.symbol());
  }
  EXPECT_THAT(informed, ElementsAre(testkit::symbol("`pkg._funcs`/astuple()."),
                                    testkit::symbol("`pkg._things`/Thing#")));
  EXPECT_EQ(detail::join_stubs_to_modules(index_, facts_, detail::ModuleTable(index_, facts_)),
            detail::StubRepairCount{})
      << "a joined stub needs nothing more";
}

// A stub of a module that the index does not hold (a package of stubs
// only) is the module: its names stay, its lines still declare.
TEST_F(StubModules, AStubWithoutItsModuleKeepsItsNames) {
  index_.mutable_documents()->DeleteSubrange(2, 1);  // pkg/__init__.py
  const detail::ModuleTable modules(index_, facts_);
  EXPECT_EQ(detail::join_stubs_to_modules(index_, facts_, modules),
            (detail::StubRepairCount{.joined = 0, .declared = 2}));
  EXPECT_THAT(spelled(index_.documents(3), kTest),
              ElementsAre(Pair("astuple", "pkg/astuple()."), Pair("Thing", "pkg/Thing#"),
                          Pair("m", "pkg/Thing#m().")));
}

// Strings of `__all__` name what their module binds, defined there or
// imported; a name it does not bind, and one with an occurrence already,
// get nothing.
TEST(ExportLists, ListedNamesReferToWhatTheModuleBinds) {
  scip::Index index;
  detail::FactsByPath facts;
  DocumentBuilder(index, facts, "pkg/_api.py", "`pkg._api`", "def get(): ...\n")
      .occurrence("get", "`pkg._api`/get().", scip::Definition);
  const std::string init =
      "from ._api import get\nclass Client: ...\n"
      "__all__ = [\"Client\", \"get\", \"missing\"]\n__all__ += ('Client',)\n";
  DocumentBuilder builder(index, facts, "pkg/__init__.py", "pkg", init);
  builder.occurrence("get", "`pkg._api`/get().")
      .occurrence("Client", "pkg/Client#", scip::Definition)
      .occurrence("Client", "pkg/Client#", scip::ReadAccess, 2);
  builder.facts().imported_names = {{"._api", "get", "get"}};
  builder.facts().listed_names = {{"Client", {2, 12, 2, 18}},
                                  {"get", {2, 22, 2, 25}},
                                  {"missing", {2, 29, 2, 36}},
                                  {"Client", {3, 13, 3, 19}}};
  const detail::ModuleTable modules(index, facts);
  EXPECT_EQ(detail::add_listed_name_references(index, facts, modules), 2u);
  EXPECT_THAT(spelled(index.documents(1), init),
              ElementsAre(Pair("get", "`pkg._api`/get()."), Pair("Client", "pkg/Client#"),
                          Pair("Client", "pkg/Client#"), Pair("get", "`pkg._api`/get()."),
                          Pair("Client", "pkg/Client#")));
}

constexpr const char* kRelease = "scip-python python pkg 0.9 ";  // installed beside the sources
constexpr const char* kTs = "scip-typescript npm ky 1.0 ";

// Uses that the indexer bound to an installed release of the repository's
// package, to another project's number of a type literal, or to a module's
// name that nothing defines, reach the one definition they mean; a use of
// two such definitions, and one of another package, stay.
TEST(UndefinedSymbols, UsesJoinTheOneDefinitionTheyMean) {
  scip::Index index;
  detail::FactsByPath facts;
  DocumentBuilder(index, facts, "pkg/_main.py", "`pkg._main`", "def main(): ...\n")
      .occurrence("main", "`pkg._main`/main().", scip::Definition);
  DocumentBuilder(index, facts, "pkg/__init__.py", "pkg",
                  "try:\n    from ._main import main\nexcept ImportError:\n    def main(): ...\n")
      .occurrence("main", "`pkg._main`/main().")
      .occurrence("main", "`pkg._main`/main().", scip::ReadAccess, 1)
      .facts()
      .imported_names = {{"._main", "main", "main"}};
  DocumentBuilder(index, facts, "pkg/test.py", "`pkg.test`", "class Builder:\n    def run(): ...\n")
      .occurrence("Builder", "`pkg.test`/Builder#", scip::Definition)
      .occurrence("run", "`pkg.test`/Builder#run().", scip::Definition);
  DocumentBuilder(index, facts, "src/ky.ts", "`src/ky.ts`",
                  "type Ky = { create(): Ky; extend(): Ky; other: { extend(): Ky } };\n")
      .occurrence("create", kTs + std::string("`ky.ts`/Ky#typeLiteral0:create()."),
                  scip::Definition)
      .occurrence("extend", kTs + std::string("`ky.ts`/Ky#typeLiteral0:extend()."),
                  scip::Definition)
      .occurrence("extend", kTs + std::string("`ky.ts`/Ky#typeLiteral1:extend()."),
                  scip::Definition, 1);
  const std::string test =
      "pkg.main()\nBuilder().run()\nky.create()\nky.extend()\nrequests.get()\n";
  DocumentBuilder(index, facts, "tests/test_x.py", "`tests.test_x`", test)
      .occurrence("main", "pkg/main().")
      .occurrence("Builder", kRelease + std::string("`pkg.test`/Builder#"))
      .occurrence("run", kRelease + std::string("`pkg.test`/Builder#run()."))
      .occurrence("create", kTs + std::string("`ky.ts`/Ky#typeLiteral19:create()."))
      .occurrence("extend", kTs + std::string("`ky.ts`/Ky#typeLiteral19:extend()."))
      .occurrence("get", "scip-python python requests 2.0 `requests.api`/get().");
  const detail::ModuleTable modules(index, facts);
  EXPECT_EQ(detail::join_undefined_symbols(index, modules), 4u);
  EXPECT_THAT(
      spelled(index.documents(4), test),
      ElementsAre(Pair("main", "`pkg._main`/main()."), Pair("Builder", "`pkg.test`/Builder#"),
                  Pair("run", "`pkg.test`/Builder#run()."),
                  Pair("create", kTs + std::string("`ky.ts`/Ky#typeLiteral0:create().")),
                  Pair("extend", kTs + std::string("`ky.ts`/Ky#typeLiteral19:extend().")),
                  Pair("get", "scip-python python requests 2.0 `requests.api`/get().")));
  EXPECT_EQ(detail::join_undefined_symbols(index, modules), 0u);
}

}  // namespace
}  // namespace dravik::unpacker
