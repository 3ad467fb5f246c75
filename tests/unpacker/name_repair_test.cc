/*
 * Tests two repairs of a SCIP index: repair_occurrence_names, which moves a reference to the
 * symbol its spelled text names or drops it, and add_module_path_references, which gives
 * references to the parts of a dotted module path. Each test fills a scip::Index and its
 * FactsByPath through DocumentBuilder and builds a ModuleTable from both once they are complete.
 * It then runs the repair and compares each occurrence's spelled text with its symbol. A second
 * run must change nothing.
 */
#include "dravik/unpacker/name_repair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "document_builder.h"
#include "dravik/unpacker/module_paths.h"
#include "scip.pb.h"

namespace dravik::unpacker {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testkit::DocumentBuilder;
using testkit::PKG;
using testkit::spelled;

// A package whose __init__ star-imports its modules, as httpx does, and a
// test whose references the indexer attached to the wrong symbols.
TEST(NameRepair, ReferencesMoveToTheSymbolTheirTextNamesOrGo) {
  scip::Index index;
  // Facts are keyed by document path, and DocumentBuilder adds a document to the index and its
  // facts together.
  detail::FactsByPath facts;
  // The indexer's range over `Client as Session` is no name: it stays.
  DocumentBuilder(index, facts, "pkg/__init__.py", "pkg",
                  "from ._models import *\nfrom ._client import *\n"
                  "from ._client import Client as Session\n")
      .occurrence("Client as Session", "`pkg._client`/Client#")
      .facts()
      .star_imports = {"._models", "._client"};
  // Each imported name is (module as written, name, bound name); this one is `from ._client import
  // Client as Session`.
  facts["pkg/__init__.py"].imported_names = {{"._client", "Client", "Session"}};
  facts["pkg/__init__.py"].import_aliases = {"Session"};
  DocumentBuilder(index, facts, "pkg/_models.py", "`pkg._models`",
                  "class Request: ...\nclass Response: ...\n")
      .occurrence("Request", "`pkg._models`/Request#", scip::Definition)
      .occurrence("Response", "`pkg._models`/Response#", scip::Definition);
  DocumentBuilder(index, facts, "pkg/_client.py", "`pkg._client`",
                  "class AsyncClient: ...\nclass Client:\n"
                  "    def send(self): ...\n    def close(self): ...\n    timeout = 5\n")
      .occurrence("AsyncClient", "`pkg._client`/AsyncClient#", scip::Definition)
      .occurrence("Client", "`pkg._client`/Client#", scip::Definition, 1)
      .occurrence("send", "`pkg._client`/Client#send().", scip::Definition)
      .occurrence("close", "`pkg._client`/Client#close().", scip::Definition)
      .occurrence("timeout", "`pkg._client`/Client#timeout.", scip::Definition);
  const std::string test =
      "import asyncio, pkg\nfrom pkg import Client\nfrom json import dumps as to_json\n"
      "__all__ = ['Client']\n"
      "r = pkg.Response()\nc = Client()\nc.close()\nasyncio.wait()\nto_json(pkg.Session)\n"
      "c.timeout\n";
  // This is the fourth document added, so it is read back below as documents(3); the builder is
  // kept so its facts can be set after the occurrences.
  DocumentBuilder builder(index, facts, "tests/test_x.py", "`tests.test_x`", test);
  builder
      .occurrence("Client", "`pkg._client`/AsyncClient#", scip::ReadAccess, 1)  // in __all__
      .occurrence("pkg", "pkg/__init__:", scip::ReadAccess, 2)
      .occurrence("Response", "`pkg._models`/Request#")  // wrong, after a module
      .occurrence("Client", "`pkg._client`/AsyncClient#", scip::ReadAccess, 2)  // wrong, imported
      .occurrence("close", "`pkg._client`/Client#send().")                      // wrong, a sibling
      .occurrence("wait", "`asyncio.tasks`/sleep().")               // wrong, found nowhere
      .occurrence("to_json", "json/dumps().", scip::ReadAccess, 1)  // an alias
      .occurrence("pkg", "pkg/__init__:", scip::ReadAccess, 3)
      .occurrence("Session", "`pkg._client`/Client#")   // a re-exported alias
      .occurrence("timeout", "`pkg._client`/Client#");  // wrong, a member
  builder.facts().export_lists = {{3, 10, 3, 20}};
  builder.facts().imported_names = {{"pkg", "Client", "Client"}, {"json", "dumps", "to_json"}};
  // Because to_json is listed as an alias, its reference to dumps() stays even though its text
  // differs.
  builder.facts().import_aliases = {"to_json"};

  // The table is built after every document and fact is in place, and the same table serves the
  // second pass.
  const detail::ModuleTable modules(index, facts);
  // Four references move to the symbol their text names, and the reference on wait, whose symbol
  // is found nowhere, goes, which is why wait is absent from the expected list.
  EXPECT_EQ(detail::repair_occurrence_names(index, facts, modules),
            (detail::NameRepairCount{4, 1}));
  EXPECT_THAT(
      spelled(index.documents(3), test),
      ElementsAre(Pair("Client", "`pkg._client`/AsyncClient#"), Pair("pkg", "pkg/__init__:"),
                  Pair("Response", "`pkg._models`/Response#"),
                  Pair("Client", "`pkg._client`/Client#"),
                  Pair("close", "`pkg._client`/Client#close()."), Pair("to_json", "json/dumps()."),
                  Pair("pkg", "pkg/__init__:"), Pair("Session", "`pkg._client`/Client#"),
                  Pair("timeout", "`pkg._client`/Client#timeout.")));
  EXPECT_EQ(index.documents(0).occurrences_size(), 2) << "the import clause stays";
  EXPECT_EQ(detail::repair_occurrence_names(index, facts, modules), (detail::NameRepairCount{}))
      << "a repaired index needs nothing more";
}

// `pkg.cookies.Jar` where the indexer resolved only `pkg`: the submodule and
// the class it defines get references; `pkg.other.Thing` names nothing the
// index holds, and its path ends.
TEST(ModulePaths, NamesAlongAPathOfModulesGetTheirReferences) {
  scip::Index index;
  detail::FactsByPath facts;
  // An __init__ holding one empty line gives the package a document with no definitions.
  DocumentBuilder(index, facts, "pkg/__init__.py", "pkg", "\n");
  DocumentBuilder(index, facts, "pkg/cookies.py", "`pkg.cookies`", "class Jar: ...\n")
      .occurrence("Jar", "`pkg.cookies`/Jar#", scip::Definition);
  const std::string test = "import pkg\nj = pkg.cookies.Jar()\nk = pkg.other.Thing\n";
  DocumentBuilder builder(index, facts, "tests/test_j.py", "`tests.test_j`", test);
  builder.occurrence("pkg", "pkg/__init__:")
      .occurrence("pkg", "pkg/__init__:", scip::ReadAccess, 1)
      .occurrence("pkg", "pkg/__init__:", scip::ReadAccess, 2);
  builder.facts().attribute_paths = {{{1, 4, 1, 7}, {1, 8, 1, 15}, {1, 16, 1, 19}},
                                     {{2, 4, 2, 7}, {2, 8, 2, 13}, {2, 14, 2, 19}}};

  const detail::ModuleTable modules(index, facts);
  // Two references are added: cookies gets the module symbol of pkg/cookies.py and Jar gets its
  // class. `other` matches no module in the table, so neither it nor Thing gets a reference.
  EXPECT_EQ(detail::add_module_path_references(index, facts, modules), 2u);
  EXPECT_THAT(spelled(index.documents(2), test),
              ElementsAre(Pair("pkg", "pkg/__init__:"), Pair("pkg", "pkg/__init__:"),
                          Pair("cookies", "`pkg.cookies`/__init__:"),
                          Pair("Jar", "`pkg.cookies`/Jar#"), Pair("pkg", "pkg/__init__:")));
  EXPECT_EQ(detail::add_module_path_references(index, facts, modules), 0u)
      << "names with references of their own are left as they are";
}

}  // namespace
}  // namespace dravik::unpacker
