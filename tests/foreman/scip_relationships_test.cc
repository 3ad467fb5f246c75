// The relationships step writes what an index file says about implementations
// into the converted database, in the payload form the decoder reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/base/sqlite.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/scip/relationships.h"
#include "dravik/unpacker/decode_relationships.h"
#include "expect_error.h"
#include "scip.pb.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using unpacker::ScipRelationship;

// These three symbols match the rows the fixture inserts into global_symbols. A symbol without a
// row there, such as "s npm q 2 Unknown#", has nowhere to be written.
constexpr const char* kIface = "s npm p 1 Iface#";
constexpr const char* kImpl = "s npm p 1 Impl#";
constexpr const char* kBase = "s npm p 1 Base#";

// This gives `info` the name `symbol` and appends one relationship toward `target`. Calling it
// twice on the same info adds a second relationship.
void relate(scip::SymbolInformation* info, const char* symbol, const char* target,
            bool implementation, bool reference) {
  info->set_symbol(symbol);
  scip::Relationship* rel = info->add_relationships();
  rel->set_symbol(target);
  rel->set_is_implementation(implementation);
  rel->set_is_reference(reference);
}

class ScipRelationshipsTest : public ::testing::Test {
 protected:
  // Every row starts with a NULL relationships column. stored() reads NULL as an empty list, so a
  // symbol that nothing was written for shows up as empty.
  ScipRelationshipsTest() {
    auto db = sqlite::Database::open(db_path_);
    db.exec(
        "CREATE TABLE global_symbols (id INTEGER PRIMARY KEY, symbol TEXT NOT NULL UNIQUE, "
        "relationships BLOB);"
        "INSERT INTO global_symbols (symbol) VALUES ('s npm p 1 Iface#'), ('s npm p 1 Impl#'), "
        "('s npm p 1 Base#');");
  }

  void write_index(const scip::Index& index) {
    testkit::write_file(index_path_, index.SerializeAsString());
  }

  // The symbol's row must exist; only its blob may be empty. A non-NULL blob is decoded by the
  // unpacker's decoder, so the test also checks that the written payload is in the form that
  // decoder reads.
  std::vector<ScipRelationship> stored(const char* symbol) {
    auto db = sqlite::Database::open(db_path_);
    auto row = db.prepare("SELECT relationships FROM global_symbols WHERE symbol = ?");
    row.bind_all(symbol);
    EXPECT_TRUE(row.step());
    if (row.column_is_null(0)) return {};
    return unpacker::decode_relationships(row.column_blob(0));
  }

  testkit::ScratchDir dir_;
  std::filesystem::path index_path_ = dir_ / "index.scip";
  std::filesystem::path db_path_ = dir_ / "index.db";
};

// Impl is described three times: once in a.ts toward Iface, and in b toward both Iface and Base.
// The two descriptions toward Iface merge into one entry, and Base stays a separate entry.
TEST_F(ScipRelationshipsTest, MergesEveryDescriptionOfASymbol) {
  scip::Index index;
  index.mutable_metadata()->set_project_root("file:///r");
  scip::Document* a = index.add_documents();
  a->set_relative_path("a.ts");
  a->add_occurrences()->set_symbol(kImpl);
  relate(a->add_symbols(), kImpl, kIface, true, false);
  a->add_symbols()->set_symbol(kIface);
  scip::Document* b = index.add_documents();
  relate(b->add_symbols(), kImpl, kIface, false, true);
  relate(b->add_symbols(), kImpl, kBase, true, false);
  relate(index.add_external_symbols(), kBase, "s npm q 2 Root#", true, false);
  relate(index.add_external_symbols(), "s npm q 2 Unknown#", kIface, true, false);
  write_index(index);

  // The count of 2 is the two symbols that gain relationships, Impl and Base. Unknown# has no row,
  // and Iface has no relationships of its own.
  EXPECT_EQ(carry_scip_relationships(index_path_, db_path_), 2u);
  EXPECT_THAT(stored(kImpl), ElementsAre(ScipRelationship{kIface, true, true, false, false},
                                         ScipRelationship{kBase, false, true, false, false}));
  EXPECT_THAT(stored(kBase),
              ElementsAre(ScipRelationship{"s npm q 2 Root#", false, true, false, false}));
  EXPECT_TRUE(stored(kIface).empty());
}

TEST_F(ScipRelationshipsTest, NothingToCarryAndBrokenInputs) {
  scip::Index index;
  index.add_documents()->add_symbols()->set_symbol(kIface);
  write_index(index);
  // A symbol with no relationships gives nothing to carry.
  EXPECT_EQ(carry_scip_relationships(index_path_, db_path_), 0u);
  relate(index.add_external_symbols(), kImpl, kIface, true, false);
  write_index(index);
  // This database has no global_symbols table at all; carrying into it returns 0 rather than
  // raising.
  sqlite::Database::open(dir_ / "empty.db").close();
  EXPECT_EQ(carry_scip_relationships(index_path_, dir_ / "empty.db"), 0u);

  // Bytes that do not parse as an index must raise IndexingError with the protobuf decode message,
  // not return a count.
  testkit::write_file(index_path_, "\x12\xff\xff");
  EXPECT_THAT(testkit::error_message<IndexingError>(
                  [&] { carry_scip_relationships(index_path_, db_path_); }),
              HasSubstr("scip relationships failed: protobuf decode failed"));
  EXPECT_THAT(testkit::error_message<IndexingError>(
                  [&] { carry_scip_relationships(dir_ / "missing.scip", db_path_); }),
              HasSubstr("scip relationships failed: cannot open"));
}

}  // namespace
}  // namespace dravik::foreman
