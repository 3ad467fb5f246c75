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

// An index of `tool` with one occurrence per document and the given
// external symbols.
scip::Index part(const std::string& tool, const std::vector<std::string>& documents,
                 const std::vector<std::string>& external) {
  scip::Index index;
  index.mutable_metadata()->mutable_tool_info()->set_name(tool);
  for (const std::string& path : documents) {
    scip::Document* doc = index.add_documents();
    doc->set_relative_path(path);
    doc->add_occurrences()->set_symbol(tool + " " + path);
  }
  for (const std::string& symbol : external) index.add_external_symbols()->set_symbol(symbol);
  return index;
}

fs::path write(const ScratchDir& dir, const std::string& name, const scip::Index& index) {
  testkit::write_file(dir / name, index.SerializeAsString());
  return dir / name;
}

TEST(IndexMerge, ConcatenatesDocumentsKeepingOneMetadataAndEachSymbolOnce) {
  ScratchDir dir;
  // scip-python writes its metadata and each document as messages of their
  // own, one after another; the second part repeats a document and a symbol.
  const std::string first = part("a", {}, {}).SerializeAsString() +
                            part("x", {"pkg/a.py"}, {"os/", "str#"}).SerializeAsString();
  testkit::write_file(dir / "0.scip", first);
  const fs::path second =
      write(dir, "1.scip", part("b", {"pkg/b.py", "pkg/a.py"}, {"str#", "re/"}));
  merge_scip_indexes({dir / "0.scip", second}, dir / "merged.scip");

  scip::Index merged;
  ASSERT_TRUE(merged.ParseFromString(testkit::read_file(dir / "merged.scip")));
  EXPECT_EQ(merged.metadata().tool_info().name(), "a");
  std::vector<std::string> documents;
  for (const auto& doc : merged.documents()) {
    documents.push_back(doc.relative_path() + " " + doc.occurrences(0).symbol());
  }
  EXPECT_THAT(documents, ElementsAre("pkg/a.py x pkg/a.py", "pkg/b.py b pkg/b.py"));
  std::vector<std::string> symbols;
  for (const auto& info : merged.external_symbols()) symbols.push_back(info.symbol());
  EXPECT_THAT(symbols, ElementsAre("os/", "str#", "re/"));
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
