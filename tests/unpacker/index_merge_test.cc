#include "dravik/unpacker/index_merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/unpacker/index_rewrite.h"
#include "expect_error.h"
#include "scip.pb.h"
#include "scratch.h"

namespace dravik::unpacker {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testkit::ScratchDir;

// An index of `tool` whose documents each refer to `tool` <path> and to
// the symbols of `uses`, with the given external symbols.
scip::Index part(const std::string& tool, const std::vector<std::string>& documents,
                 const std::vector<std::string>& external,
                 const std::vector<std::string>& uses = {}) {
  scip::Index index;
  index.mutable_metadata()->mutable_tool_info()->set_name(tool);
  for (const std::string& path : documents) {
    scip::Document* doc = index.add_documents();
    doc->set_relative_path(path);
    doc->add_occurrences()->set_symbol(tool + " " + path);
    for (const std::string& symbol : uses) doc->add_occurrences()->set_symbol(symbol);
  }
  for (const std::string& symbol : external) {
    scip::SymbolInformation* info = index.add_external_symbols();
    info->set_symbol(symbol);
    info->add_documentation(tool);
  }
  return index;
}

fs::path write(const ScratchDir& dir, const std::string& name, const scip::Index& index) {
  testkit::write_file(dir / name, index.SerializeAsString());
  return dir / name;
}

// "<path> <first occurrence's symbol>" of each document, and "<symbol>
// <documentation>" of each external symbol, of the index at `path`.
std::pair<std::vector<std::string>, std::vector<std::string>> contents(const fs::path& path) {
  scip::Index index;
  EXPECT_TRUE(index.ParseFromString(testkit::read_file(path)));
  std::vector<std::string> documents;
  for (const auto& doc : index.documents()) {
    documents.push_back(doc.relative_path() + " " + doc.occurrences(0).symbol());
  }
  std::vector<std::string> symbols;
  for (const auto& info : index.external_symbols()) {
    symbols.push_back(info.symbol() + " " + info.documentation(0));
  }
  return {documents, symbols};
}

TEST(IndexMerge, KeepsOneMetadataAndEachDocumentAndReferredSymbolOnceInOrder) {
  ScratchDir dir;
  // scip-python writes its metadata and each document as messages of their
  // own, one after another; the second part repeats a document and a
  // symbol, and describes a symbol of its own document ("b pkg/b.py") as
  // an external one; nothing refers to "unused#".
  const std::string first =
      part("a", {}, {}).SerializeAsString() +
      part("x", {"pkg/z.py"}, {"os/", "str#", "unused#"}, {"os/", "str#"}).SerializeAsString();
  testkit::write_file(dir / "0.scip", first);
  scip::Index second_index =
      part("b", {"pkg/b.py", "pkg/z.py"}, {"str#", "re/", "b pkg/b.py"}, {"re/", "str#"});
  second_index.mutable_documents(0)->add_symbols()->set_symbol("b pkg/b.py");
  const fs::path second = write(dir, "1.scip", second_index);
  merge_scip_indexes({dir / "0.scip", second}, dir / "merged.scip");

  scip::Index merged;
  ASSERT_TRUE(merged.ParseFromString(testkit::read_file(dir / "merged.scip")));
  EXPECT_EQ(merged.metadata().tool_info().name(), "a");
  const auto [documents, symbols] = contents(dir / "merged.scip");
  EXPECT_THAT(documents, ElementsAre("pkg/b.py b pkg/b.py", "pkg/z.py x pkg/z.py"));
  EXPECT_THAT(symbols, ElementsAre("os/ x", "re/ b", "str# x"));

  // The same documents from other parts make the same file.
  merge_scip_indexes({second, dir / "0.scip"}, dir / "reversed.scip");
  EXPECT_EQ(contents(dir / "reversed.scip").first,
            (std::vector<std::string>{"pkg/b.py b pkg/b.py", "pkg/z.py b pkg/z.py"}));
}

TEST(IndexMerge, DocumentsLeftOutGiveWayToAnotherPartsAndTakeTheirSymbolsAlong) {
  ScratchDir dir;
  const fs::path previous =
      write(dir, "previous.scip", part("old", {"a.py", "b.py", "c.py"}, {"os/", "re/"}, {"os/"}));
  // The second part's c.py and b.py are left out: the first part's c.py,
  // which uses re/ instead of os/, stands, and b.py is in neither.
  const fs::path fresh = write(dir, "fresh.scip", part("new", {"c.py"}, {"re/"}, {"re/"}));
  merge_scip_indexes({fresh, {previous, {"b.py", "c.py"}}}, dir / "updated.scip");
  const auto [documents, symbols] = contents(dir / "updated.scip");
  EXPECT_THAT(documents, ElementsAre("a.py old a.py", "c.py new c.py"));
  EXPECT_THAT(symbols, ElementsAre("os/ old", "re/ new"));

  merge_scip_indexes({fresh, {previous, {"a.py", "b.py"}}}, dir / "updated.scip");
  EXPECT_THAT(contents(dir / "updated.scip").second, ElementsAre("re/ new"));
}

TEST(IndexMerge, AnUnreadablePartFails) {
  ScratchDir dir;
  const fs::path good = write(dir, "0.scip", part("a", {"a.py"}, {}));
  testkit::write_file(dir / "1.scip", std::string("\x12\xff\xff", 3));
  EXPECT_EQ(testkit::error_message<ScipIndexError>([&] {
              merge_scip_indexes({good, dir / "1.scip"}, dir / "merged.scip");
            }),
            "cannot combine the SCIP indexes into " + (dir / "merged.scip").string() + ": " +
                "protobuf decode failed: " + (dir / "1.scip").string() +
                " is not a valid SCIP index");
  EXPECT_THAT(testkit::error_message<ScipIndexError>(
                  [&] { merge_scip_indexes({dir / "missing.scip"}, dir / "merged.scip"); }),
              HasSubstr("cannot open " + (dir / "missing.scip").string()));
}

}  // namespace
}  // namespace dravik::unpacker
