/*
 * Tests rewrite_scip_index. It reads an index file, may drop documents outside a set of kept
 * paths, and repairs the index using per-path SourceFacts and declared supertypes. It then writes
 * the result back in place and reports how many repairs of each kind it made. Occurrences are
 * built either in the typed single-line form (add_occurrence) or in the packed legacy form
 * scip-python writes (add_ranged). Several tests rewrite twice and expect zero the second time, so
 * each repair happens once.
 */
#include "dravik/unpacker/index_rewrite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "dravik/unpacker/index_repair.h"
#include "expect_error.h"
#include "scip.pb.h"
#include "scratch.h"

// scip-python writes the legacy range fields, which the schema deprecates.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace dravik::unpacker {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using testkit::ScratchDir;

// SHAPE and KNOWN are symbols of the package "." that the documents below define. ONLY_REFERENCED
// is a standard-library symbol that no document defines.
constexpr const char* SHAPE = "scip-python python . 1 shapes/Square#";
constexpr const char* KNOWN = "scip-python python . 1 shapes/Circle#";
constexpr const char* ONLY_REFERENCED = "scip-python python python-stdlib 3.11 builtins/int#";

void add_occurrence(scip::Document* doc, const std::string& symbol, int roles) {
  scip::Occurrence* occ = doc->add_occurrences();
  occ->set_symbol(symbol);
  occ->set_symbol_roles(roles);
  scip::SingleLineRange* range = occ->mutable_single_line_range();
  range->set_line(4);
  range->set_start_character(6);
  range->set_end_character(12);
}

// Adds an occurrence of `symbol` over `range`, in the packed form
// scip-python writes, with the extent `enclosing`.
void add_ranged(scip::Document* doc, const std::string& symbol, int roles,
                const std::vector<int>& range, const std::vector<int>& enclosing = {}) {
  // range and enclosing go into the deprecated repeated fields as given: three values for one line
  // or four for a span.
  scip::Occurrence* occ = doc->add_occurrences();
  occ->set_symbol(symbol);
  occ->set_symbol_roles(roles);
  for (int n : range) occ->add_range(n);
  for (int n : enclosing) occ->add_enclosing_range(n);
}

// `index` written to a scratch file and rewritten with `facts`: the report
// and what the file holds afterwards.
std::pair<IndexRewriteReport, scip::Index> rewritten(const scip::Index& index,
                                                     const SourceFactsOf& facts) {
  // The scratch directory goes away on return, so the file is parsed into out.second before that.
  ScratchDir dir;
  const auto path = dir / "index.scip";
  testkit::write_file(path, index.SerializeAsString());
  std::pair<IndexRewriteReport, scip::Index> out;
  // std::nullopt keeps every document.
  out.first = rewrite_scip_index(path, std::nullopt, facts);
  EXPECT_TRUE(out.second.ParseFromString(testkit::read_file(path)));
  return out;
}

// Two documents: shapes.py defines Square (no SymbolInformation, defined
// twice), a local and an empty symbol; circle.py defines Circle, which has its
// SymbolInformation, and shapes.py refers to Circle and to a builtin.
scip::Index index_lacking_symbol_information() {
  scip::Index index;
  scip::Document* shapes = index.add_documents();
  shapes->set_relative_path("shapes.py");
  add_occurrence(shapes, KNOWN, scip::ReadAccess);
  // SHAPE is defined twice in shapes.py, the second time also as an import, yet it must receive
  // one SymbolInformation only.
  add_occurrence(shapes, SHAPE, scip::Definition);
  add_occurrence(shapes, SHAPE, scip::Definition | scip::Import);
  // The local symbol, the empty symbol, the builtin that is only read and KNOWN, which already has
  // its SymbolInformation, must all be passed over.
  add_occurrence(shapes, "local 3", scip::Definition);
  add_occurrence(shapes, "", scip::Definition);
  add_occurrence(shapes, ONLY_REFERENCED, scip::ReadAccess);
  scip::Document* circle = index.add_documents();
  circle->set_relative_path("circle.py");
  add_occurrence(circle, KNOWN, scip::Definition);
  circle->add_symbols()->set_symbol(KNOWN);
  return index;
}

std::vector<std::string> symbols_of(const scip::Document& doc) {
  std::vector<std::string> out;
  for (const auto& info : doc.symbols()) out.push_back(info.symbol());
  return out;
}

TEST(IndexRepair, DefinedGlobalSymbolsGetSymbolInformationOnce) {
  scip::Index index = index_lacking_symbol_information();
  // The count of 1 is SHAPE alone. Its new SymbolInformation goes to shapes.py, the document that
  // defines it, with UnspecifiedKind.
  EXPECT_EQ(detail::add_missing_symbol_information(index), 1u);
  EXPECT_THAT(symbols_of(index.documents(0)), ElementsAre(SHAPE));
  EXPECT_THAT(symbols_of(index.documents(1)), ElementsAre(KNOWN));
  EXPECT_EQ(index.documents(0).symbols(0).kind(), scip::SymbolInformation::UnspecifiedKind);
  EXPECT_EQ(detail::add_missing_symbol_information(index), 0u) << "a second pass finds nothing";
}

// Documents outside the kept paths go with their symbols and occurrences,
// before the repair, so nothing is added for what they defined.
TEST(IndexRepair, OnlyKeptDocumentsStay) {
  ScratchDir dir;
  const auto path = dir / "index.scip";
  testkit::write_file(path, index_lacking_symbol_information().SerializeAsString());
  // Only circle.py is kept, so shapes.py is dropped before the repair and SHAPE never gets
  // SymbolInformation: one document dropped, none added.
  IndexRewriteReport report =
      rewrite_scip_index(path, std::unordered_set<std::string>{"circle.py"});
  EXPECT_EQ(report.documents_dropped, 1u);
  EXPECT_EQ(report.symbols_added, 0u);
  scip::Index index;
  ASSERT_TRUE(index.ParseFromString(testkit::read_file(path)));
  ASSERT_EQ(index.documents_size(), 1);
  EXPECT_EQ(index.documents(0).relative_path(), "circle.py");

  scip::Index none = index_lacking_symbol_information();
  // An empty kept set drops both documents, and the return value counts the documents dropped.
  EXPECT_EQ(detail::keep_only_documents(none, {}), 2u);
  EXPECT_EQ(none.documents_size(), 0);

  // A file that two projects include was indexed twice: the first stays.
  scip::Index twice = index_lacking_symbol_information();
  *twice.add_documents() = twice.documents(1);
  // The copy of circle.py loses its SymbolInformation so the test can tell which copy survives.
  // KNOWN's information in the remaining circle.py shows that the first document of a path stays
  // and the later copy is dropped.
  twice.mutable_documents(2)->clear_symbols();
  EXPECT_EQ(detail::keep_only_documents(twice, {"shapes.py", "circle.py"}), 1u);
  ASSERT_EQ(twice.documents_size(), 2);
  EXPECT_THAT(symbols_of(twice.documents(1)), ElementsAre(KNOWN));
}

TEST(IndexRewrite, RewritesOnlyAnIndexThatNeedsIt) {
  ScratchDir dir;
  const auto path = dir / "index.scip";
  testkit::write_file(path, index_lacking_symbol_information().SerializeAsString());
  // The repair adds SHAPE's information, and the file is replaced in place; the reread below sees
  // it.
  EXPECT_EQ(rewrite_scip_index(path).symbols_added, 1u);
  scip::Index reread;
  ASSERT_TRUE(reread.ParseFromString(testkit::read_file(path)));
  EXPECT_THAT(symbols_of(reread.documents(0)), ElementsAre(SHAPE));
  // Nothing of the rewrite is left beside the index.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / ""),
                          std::filesystem::directory_iterator()),
            1);

  // A sound index stays as it was, byte for byte (unknown fields included).
  const std::string sound = reread.SerializeAsString() + std::string("\xa0\x06\x01", 3);
  testkit::write_file(path, sound);
  // No repair applies to the reread index, so the count is zero and the file must equal sound
  // exactly.
  EXPECT_EQ(rewrite_scip_index(path).symbols_added, 0u);
  EXPECT_EQ(testkit::read_file(path), sound);
}

// References inside an import statement become imports; definitions,
// references outside it (the end is exclusive) and other documents stay.
TEST(IndexRepair, ReferencesInImportStatementsBecomeImports) {
  scip::Index index;
  scip::Document* doc = index.add_documents();
  doc->set_relative_path("keeper.py");
  // Each occurrence is SHAPE in the packed legacy form; only its position and roles vary.
  auto add = [&](std::vector<int> range, int roles) { add_ranged(doc, SHAPE, roles, range); };
  add({0, 5, 11}, scip::ReadAccess);    // from shapes import (
  add({1, 4, 10}, 0);                   //     Square,
  add({1, 12, 18}, scip::Definition);   //     a definition inside
  add({2, 1, 7}, scip::ReadAccess);     // ) and then Square()
  add({4, 0, 4, 6}, scip::ReadAccess);  // another line
  index.add_documents()->set_relative_path("other.py");
  *index.mutable_documents(1)->add_occurrences() = doc->occurrences(0);
  SourceFactsOf imports = [](const std::string& path) -> std::optional<SourceFacts> {
    if (path != "keeper.py") return std::nullopt;
    SourceFacts facts;
    facts.text = "from shapes import (\n    Square,\n) and Square()\n\n0123456789\n";
    facts.import_statements = {{0, 0, 2, 1}};
    return facts;
  };

  ScratchDir dir;
  const auto path = dir / "index.scip";
  testkit::write_file(path, index.SerializeAsString());
  // Two occurrences are marked. {0, 5, 11} becomes ReadAccess|Import, and {1, 4, 10}, which had no
  // roles, becomes Import. The definition at {1, 12, 18} keeps its roles, and {2, 1, 7} and the
  // span {4, 0, 4, 6} lie outside the statement.
  EXPECT_EQ(rewrite_scip_index(path, std::nullopt, imports).imports_marked, 2u);
  scip::Index reread;
  ASSERT_TRUE(reread.ParseFromString(testkit::read_file(path)));
  std::vector<int> roles;
  for (const auto& occ : reread.documents(0).occurrences()) roles.push_back(occ.symbol_roles());
  EXPECT_THAT(roles, ElementsAre(scip::ReadAccess | scip::Import, scip::Import, scip::Definition,
                                 scip::ReadAccess, scip::ReadAccess));
  // There are no source facts for other.py (the lambda returns nullopt for it), so its copy of the
  // first occurrence stays a plain read.
  EXPECT_EQ(reread.documents(1).occurrences(0).symbol_roles(), scip::ReadAccess);
  EXPECT_EQ(rewrite_scip_index(path, std::nullopt, imports).imports_marked, 0u)
      << "an import is marked once";
}

// An indexer that defines an overloaded method at its first signature: the
// implementation becomes the definition with the extent, the signatures
// definitions without one; the class its body calls is marked as called.
TEST(IndexRepair, OverloadsAreDefinedAtTheirImplementationAndCalledNamesMarked) {
  const std::string source =
      "class R:\n"
      "    @overload\n"
      "    def f(self, x: int) -> int: ...\n"
      "    @overload\n"
      "    def f(self, x: str) -> str: ...\n"
      "    def f(self, x):\n"
      "        return Thing(x)\n";
  const std::string method = "scip-python python . 1 `m`/R#f().";
  const std::string thing = "scip-python python . 1 `m`/Thing#";
  scip::Index index;
  scip::Document* doc = index.add_documents();
  doc->set_relative_path("m.py");
  add_ranged(doc, method, scip::Definition, {2, 8, 9}, {1, 4, 2, 35});
  add_ranged(doc, method, scip::ReadAccess, {4, 8, 9});
  add_ranged(doc, method, scip::ReadAccess, {5, 8, 9});
  add_ranged(doc, thing, scip::ReadAccess, {6, 15, 20});
  SourceFactsOf facts = [&](const std::string&) -> std::optional<SourceFacts> {
    SourceFacts found;
    found.text = source;
    found.overloads = {{{{2, 8, 2, 9}, {4, 8, 4, 9}}, {5, 8, 5, 9}, {5, 4, 6, 23}}};
    found.called_names = {{6, 15, 6, 20}};
    return found;
  };

  const auto [report, reread] = rewritten(index, facts);
  EXPECT_EQ(report.overloads_placed, 1u);
  EXPECT_EQ(report.calls_marked, 1u);
  const auto& occurrences = reread.documents(0).occurrences();
  std::vector<std::pair<int, std::vector<int>>> definitions;
  // The first three occurrences are those of f, in the order they were added.
  for (int i = 0; i < 3; ++i) {
    definitions.emplace_back(occurrences[i].symbol_roles(),
                             std::vector<int>(occurrences[i].enclosing_range().begin(),
                                              occurrences[i].enclosing_range().end()));
  }
  // The first signature keeps Definition but loses the indexer's extent, and the second signature
  // gains Definition beside its read. The implementation gains Definition and takes the extent {5,
  // 4, 6, 23}.
  EXPECT_THAT(
      definitions,
      ElementsAre(Pair(scip::Definition, std::vector<int>{}),
                  Pair(scip::Definition | scip::ReadAccess, std::vector<int>{}),
                  Pair(scip::Definition | scip::ReadAccess, std::vector<int>{5, 4, 6, 23})));
  // Only the occurrence at a called name's position, Thing at {6, 15, 20}, is marked as a function
  // identifier; f's implementation name stays unspecified.
  EXPECT_EQ(occurrences[3].syntax_kind(), scip::IdentifierFunction);
  EXPECT_EQ(occurrences[2].syntax_kind(), scip::UnspecifiedSyntaxKind);
}

// scip-python takes a module's class named like a builtin for a use of the
// builtin; the class becomes the module's own definition. A second
// definition of a name stays a use of the first, as does a name of the
// module's own package. The restored class gets its base as supertype.
TEST(IndexRepair, AModuleDefinitionTakenForABuiltinBecomesTheModules) {
  const std::string source =
      "class ConnectionError(Base):\n"
      "    pass\n"
      "def open(): ...\n"
      "def open(): ...\n"
      "class Base: ...\n";
  const std::string module = "scip-python python pkg 1.0 `pkg.errors`/__init__:";
  const std::string own_open = "scip-python python pkg 1.0 `pkg.errors`/open().";
  const std::string builtin_open = "scip-python python python-stdlib 3.11 builtins/open().";
  const std::string own_base = "scip-python python pkg 1.0 `pkg.other`/Base#";
  scip::Index index;
  scip::Document* doc = index.add_documents();
  doc->set_relative_path("pkg/errors.py");
  add_ranged(doc, module, scip::Definition, {0, 0, 0});
  // At the class name {0, 6, 21}, the indexer wrote a read of the builtin ConnectionError instead
  // of a definition in pkg.errors.
  add_ranged(doc, "scip-python python python-stdlib 3.11 builtins/ConnectionError#",
             scip::ReadAccess, {0, 6, 21});
  add_ranged(doc, own_base, scip::ReadAccess, {0, 22, 26});
  add_ranged(doc, own_open, scip::Definition, {2, 4, 8});
  // This second definition of open keeps the indexer's builtin read unchanged, as the expectation
  // below shows.
  add_ranged(doc, builtin_open, scip::ReadAccess, {3, 4, 8});
  add_ranged(doc, own_base, scip::ReadAccess, {4, 6, 10});
  SourceFactsOf facts = [&](const std::string&) -> std::optional<SourceFacts> {
    SourceFacts found;
    found.text = source;
    // Each entry gives the name's range, the statement's extent and a flag that is true for the
    // two class statements. The ConnectionError entry also gives the range of its base, {0, 22, 0,
    // 26}.
    found.top_level_definitions = {{{0, 6, 0, 21}, {0, 0, 1, 8}, true, {{0, 22, 0, 26}}},
                                   {{2, 4, 2, 8}, {2, 0, 2, 15}, false},
                                   {{3, 4, 3, 8}, {3, 0, 3, 15}, false},
                                   {{4, 6, 4, 10}, {4, 0, 4, 15}, true}};
    return found;
  };

  const auto [report, reread] = rewritten(index, facts);
  // Only ConnectionError is restored. Its occurrence gets the module's own symbol, Definition
  // beside the read, and the class statement's extent {0, 0, 1, 8}.
  EXPECT_EQ(report.definitions_restored, 1u);
  std::vector<std::tuple<std::string, int, std::vector<int>>> occurrences;
  for (const auto& occ : reread.documents(0).occurrences()) {
    occurrences.emplace_back(
        occ.symbol(), occ.symbol_roles(),
        std::vector<int>(occ.enclosing_range().begin(), occ.enclosing_range().end()));
  }
  EXPECT_THAT(
      occurrences,
      ElementsAre(std::tuple{module, scip::Definition, std::vector<int>{}},
                  std::tuple{"scip-python python pkg 1.0 `pkg.errors`/ConnectionError#",
                             scip::Definition | scip::ReadAccess, std::vector<int>{0, 0, 1, 8}},
                  std::tuple{own_base, scip::ReadAccess, std::vector<int>{}},
                  std::tuple{own_open, scip::Definition, std::vector<int>{}},
                  std::tuple{builtin_open, scip::ReadAccess, std::vector<int>{}},
                  std::tuple{own_base, scip::ReadAccess, std::vector<int>{}}));
  // The class's base is its supertype.
  const auto& symbols = reread.documents(0).symbols();
  // The restored class's SymbolInformation names, as an implementation relationship, the symbol
  // the index already has at its base's position: own_base.
  const auto restored = std::find_if(symbols.begin(), symbols.end(), [](const auto& info) {
    return info.symbol() == "scip-python python pkg 1.0 `pkg.errors`/ConnectionError#";
  });
  ASSERT_NE(restored, symbols.end());
  ASSERT_EQ(restored->relationships_size(), 1);
  EXPECT_EQ(restored->relationships(0).symbol(), own_base);
  EXPECT_TRUE(restored->relationships(0).is_implementation());
}

// `from m import name as alias`: the alias stands for what the indexer
// found the name to be, where the indexer gives it nothing of its own.
TEST(IndexRepair, AnImportsAliasGetsItsNamesReference) {
  const std::string get = "scip-python python pkg 1.0 `pkg.api`/get().";
  const std::string post = "scip-python python pkg 1.0 `pkg.api`/post().";
  const std::string api = "scip-python python pkg 1.0 `pkg.api`/__init__:";
  scip::Index index;
  scip::Document* doc = index.add_documents();
  doc->set_relative_path("pkg/__init__.py");
  add_ranged(doc, api, scip::ReadAccess, {0, 5, 9});
  add_ranged(doc, get, scip::ReadAccess, {0, 17, 20});
  add_ranged(doc, post, scip::ReadAccess, {0, 31, 35});
  add_ranged(doc, post, scip::ReadAccess, {0, 39, 43});
  add_ranged(doc, get, scip::ReadAccess, {1, 0, 5});
  SourceFactsOf facts = [&](const std::string&) -> std::optional<SourceFacts> {
    SourceFacts found;
    found.text = "from .api import get as fetch, post as post, put as send\nfetch()\n";
    found.import_statements = {{0, 0, 0, 56}};
    // get: only the name has a reference; post: both have; put: neither.
    found.aliased_imports = {{{0, 17, 0, 20}, {0, 24, 0, 29}},
                             {{0, 31, 0, 35}, {0, 39, 0, 43}},
                             {{0, 45, 0, 48}, {0, 52, 0, 56}}};
    return found;
  };

  const auto [report, reread] = rewritten(index, facts);
  // One alias is filled: fetch at {0, 24, 29} gets an occurrence of get. post already has both
  // occurrences, and put has none to copy.
  EXPECT_EQ(report.aliases_filled, 1u);
  std::vector<std::tuple<std::string, int, std::vector<int>>> occurrences;
  for (const auto& occ : reread.documents(0).occurrences()) {
    occurrences.emplace_back(occ.symbol(), occ.symbol_roles(),
                             std::vector<int>(occ.range().begin(), occ.range().end()));
  }
  const int imported = scip::ReadAccess | scip::Import;
  EXPECT_THAT(occurrences,
              ElementsAre(std::tuple{api, imported, std::vector<int>{0, 5, 9}},
                          std::tuple{get, imported, std::vector<int>{0, 17, 20}},
                          std::tuple{get, imported, std::vector<int>{0, 24, 29}},
                          std::tuple{post, imported, std::vector<int>{0, 31, 35}},
                          std::tuple{post, imported, std::vector<int>{0, 39, 43}},
                          std::tuple{get, scip::ReadAccess, std::vector<int>{1, 0, 5}}));
}

// Reading or setting a property runs it: a call, in every document. Its
// definitions, its setter's name and `@title.setter` are none.
TEST(IndexRepair, PropertyAccessesAreCalls) {
  const std::string title = "scip-python python pkg 1.0 `pkg.page`/Page#title().";
  const std::string size = "scip-python python pkg 1.0 `pkg.page`/Page#size().";
  scip::Index index;
  scip::Document* page = index.add_documents();
  page->set_relative_path("pkg/page.py");
  add_ranged(page, title, scip::Definition, {2, 8, 13});
  add_ranged(page, title, scip::ReadAccess, {3, 5, 10});  // @title.setter
  add_ranged(page, title, scip::ReadAccess, {4, 8, 13});  // the setter's name
  add_ranged(page, title, scip::ReadAccess, {5, 15, 20});
  scip::Document* use = index.add_documents();
  use->set_relative_path("pkg/use.py");
  add_ranged(use, title, scip::ReadAccess, {0, 19, 24});  // the import
  add_ranged(use, title, scip::ReadAccess, {1, 2, 7});
  add_ranged(use, size, scip::ReadAccess, {1, 10, 14});  // no property
  SourceFactsOf facts = [&](const std::string& path) -> std::optional<SourceFacts> {
    SourceFacts found;
    if (path == "pkg/page.py") {
      found.text =
          "class Page:\n"
          "    @property\n"
          "    def title(self): ...\n"
          "    @title.setter\n"
          "    def title(self, v):\n"
          "        print(self.title)\n";
      found.properties = {{{2, 8, 2, 13}, {{1, 4, 1, 13}}}, {{4, 8, 4, 13}, {{3, 4, 3, 17}}}};
    } else {
      found.text = "from pkg.page import title\np.title = p.size\n";
      found.import_statements = {{0, 0, 0, 26}};
    }
    return found;
  };

  const auto [report, reread] = rewritten(index, facts);
  std::vector<std::vector<int>> called;
  for (const auto& document : reread.documents()) {
    for (const auto& occ : document.occurrences()) {
      if (occ.syntax_kind() == scip::IdentifierFunction) {
        called.emplace_back(occ.range().begin(), occ.range().end());
      }
    }
  }
  // There are two calls: the read inside the setter's body in page.py and p.title in use.py, where
  // the property is used from another document. The definition, title in the decorator, the
  // setter's name, the import and size, which is no property, stay unmarked.
  EXPECT_THAT(called, ElementsAre(std::vector<int>{5, 15, 20}, std::vector<int>{1, 2, 7}));
  EXPECT_EQ(report.calls_marked, 2u);
}

TEST(IndexRewrite, UnreadableIndexesFail) {
  ScratchDir dir;
  // Both failures name the index file and the step that failed.
  EXPECT_THAT(
      testkit::error_message<ScipIndexError>([&] { rewrite_scip_index(dir / "missing.scip"); }),
      HasSubstr("missing.scip: cannot open it"));
  // These bytes do not parse as an Index, so the failure comes from the protobuf stage.
  testkit::write_file(dir / "bad.scip", "\x12\x30xyz");
  EXPECT_THAT(testkit::error_message<ScipIndexError>([&] { rewrite_scip_index(dir / "bad.scip"); }),
              HasSubstr("bad.scip: protobuf decode failed: "));
}

// `interface Square extends Shape, Named` (line 0), Shape defined in
// another document; a local and a self-reference at supertype positions are
// left out, and so is a relationship Square had already, which only gets
// marked as an implementation.
TEST(IndexRepair, DeclaredSupertypesBecomeImplementationRelationships) {
  constexpr const char* SQUARE = "s npm p 1 `a.ts`/Square#";
  constexpr const char* NAMED = "s npm p 1 `a.ts`/Named#";
  constexpr const char* BASE = "s npm p 1 `b.ts`/Shape#";
  scip::Index index;
  scip::Document* doc = index.add_documents();
  doc->set_relative_path("a.ts");
  auto add = [&](const char* symbol, std::vector<int> range, int roles) {
    add_ranged(doc, symbol, roles, range);
  };
  add(SQUARE, {0, 10, 16}, scip::Definition);
  // Shape and Named appear with roles 0 at their positions after `extends`. local 1 and Square
  // itself stand at the last two supertype positions.
  add(BASE, {0, 25, 30}, 0);
  add(NAMED, {0, 32, 37}, 0);
  add("local 1", {0, 39, 40}, 0);
  add(SQUARE, {0, 42, 48}, 0);
  add(NAMED, {2, 10, 15}, scip::Definition);
  scip::SymbolInformation* known = doc->add_symbols();
  known->set_symbol(SQUARE);
  // Square's SymbolInformation already lists Named, without the implementation flag.
  known->add_relationships()->set_symbol(NAMED);
  index.add_documents()->set_relative_path("b.ts");

  // Each entry pairs a declaration's name range with the ranges of its declared supertypes; b.ts
  // declares none.
  DeclaredSupertypesOf declared = [](const std::string& path) {
    if (path != "a.ts") return std::vector<DeclaredSupertypes>{};
    return std::vector<DeclaredSupertypes>{
        {{0, 10, 0, 16}, {{0, 25, 0, 30}, {0, 32, 0, 37}, {0, 39, 0, 40}, {0, 42, 0, 48}}},
        {{2, 10, 2, 15}, {{2, 30, 2, 35}}}};  // nothing referenced there
  };
  ScratchDir dir;
  const auto path = dir / "index.scip";
  testkit::write_file(path, index.SerializeAsString());
  // The count of 2 matches the two supertype relationships Square ends with: Named's existing one,
  // now marked, and Base's, newly added. The local and the self-reference add nothing.
  EXPECT_EQ(rewrite_scip_index(path, std::nullopt, {}, declared).supertypes_added, 2u);
  scip::Index reread;
  ASSERT_TRUE(reread.ParseFromString(testkit::read_file(path)));
  // Named now has a SymbolInformation after Square's. It has no relationships, since no occurrence
  // lies at its supertype position {2, 30, 2, 35}.
  ASSERT_THAT(symbols_of(reread.documents(0)), ElementsAre(SQUARE, NAMED));
  std::vector<std::pair<std::string, bool>> relationships;
  for (const auto& rel : reread.documents(0).symbols(0).relationships()) {
    relationships.emplace_back(rel.symbol(), rel.is_implementation());
  }
  // The existing relationship keeps first place and gains is_implementation, and Base is appended
  // after it.
  EXPECT_THAT(relationships, ElementsAre(std::pair<std::string, bool>{NAMED, true},
                                         std::pair<std::string, bool>{BASE, true}));
  EXPECT_EQ(reread.documents(0).symbols(1).relationships_size(), 0);
  EXPECT_EQ(rewrite_scip_index(path, std::nullopt, {}, declared).supertypes_added, 0u)
      << "a relationship is added once";
}

}  // namespace
}  // namespace dravik::unpacker
