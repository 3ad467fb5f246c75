/*
 * Checks index_document_paths, which reads a file of serialized scip::Index messages written back
 * to back and returns the set of their documents' relative paths. Concatenated protobuf messages
 * parse as one message whose repeated fields are appended, so every document of both indexes
 * counts and src/a.ts appears once. An empty file gives an empty set. A truncated file gives an
 * OccurrenceDecodeError naming the file, and a missing one gives an OsError.
 */
#include "dravik/unpacker/index_document_paths.h"

#include <gtest/gtest.h>

#include "dravik/unpacker/decode_occurrences.h"
#include "expect_error.h"
#include "scip.pb.h"
#include "scratch.h"

namespace dravik::unpacker {
namespace {

// Indexers write an index as several messages one after the other (one per
// document, say), and the run appends the outputs of several indexer runs.
TEST(IndexDocumentPaths, EveryDocumentOfConcatenatedIndexes) {
  scip::Index first;
  first.mutable_metadata()->set_project_root("file:///repo");
  scip::Document* a = first.add_documents();
  a->set_relative_path("src/a.ts");
  a->add_occurrences()->set_symbol("s npm p 1 src/`a.ts`/A#");
  first.add_external_symbols()->set_symbol("s npm lib 1 X#");
  scip::Index second;
  second.add_documents()->set_relative_path("src/b.ts");
  second.add_documents()->set_relative_path("src/a.ts");

  testkit::ScratchDir dir;
  testkit::write_file(dir / "index.scip", first.SerializeAsString() + second.SerializeAsString());
  EXPECT_EQ(index_document_paths(dir / "index.scip"),
            (std::set<std::string>{"src/a.ts", "src/b.ts"}));

  testkit::write_file(dir / "empty.scip", "");
  EXPECT_TRUE(index_document_paths(dir / "empty.scip").empty());
  const std::string cut = second.SerializeAsString();
  testkit::write_file(dir / "cut.scip", cut.substr(0, cut.size() - 3));
  EXPECT_EQ(
      testkit::error_message<OccurrenceDecodeError>(
          [&] { index_document_paths(dir / "cut.scip"); }),
      "protobuf decode failed: " + (dir / "cut.scip").string() + " is not a valid SCIP index");
  EXPECT_THROW(index_document_paths(dir / "missing.scip"), OsError);
}

}  // namespace
}  // namespace dravik::unpacker
