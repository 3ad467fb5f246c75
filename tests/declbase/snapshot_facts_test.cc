/*
 * Tests read_snapshot_facts. It parses the stored singleton row into SnapshotFacts, and rejects
 * missing fields or malformed syntax_counts with SnapshotCorruptionError. When there is no
 * snapshot table, it derives "legacy" facts from the converter tables and caches them by database
 * file name. A separate case traces the least-recently-used eviction of the cache that holds those
 * legacy facts.
 */
#include "dravik/declbase/snapshot_facts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "converted_db.h"
#include "dravik/declbase/errors.h"
#include "dravik/declbase/schema.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "expect_error.h"
#include "printers.h"
#include "scratch.h"

namespace dravik::declbase {
namespace {

namespace fs = std::filesystem;
using testkit::ScratchDir;

// One stored snapshot row: the SQL values of its columns.
struct RowCase {
  const char* name;
  // The values are spliced into an INSERT after the singleton column, so they must be valid SQL
  // literals in this order.
  const char* values;  // generation, commit_sha, source_hash, scip_state, 5 flags, syntax_counts
  std::optional<SnapshotFacts> expected;
  const char* error = "";  // the start of the SnapshotCorruptionError message
};

const char* COUNTS =
    R"('{"parsed": 5, "partial": 4, "failed": 3, "skipped": 2, "unsupported": 1}')";

// One flag value is used for all five, which matches rows whose flag columns are all 0 or all
// non-zero.
SnapshotFacts facts_with(CoverageCounts counts, bool flags = false) {
  return {"g", "c", "s", "available", counts, flags, flags, flags, flags, flags};
}

TEST(ReadSnapshotFacts, SnapshotRows) {
  const std::string good = std::string("'g', 'c', 's', 'available', 0, 0, 0, 0, 0, ");
  // Non-zero flags, including 2 and -1, read as true. Counts are coerced: 2.0 gives 2, "3" gives
  // 3, true gives 1 and " -4 " gives -4. The NULL generation case fails on missing fields although
  // its counts are not JSON, so required fields are checked first.
  const std::vector<std::pair<std::string, RowCase>> cases = {
      {good + COUNTS, {"complete row", "", facts_with({5, 4, 3, 2, 1})}},
      {"'g', 'c', 's', 'available', 1, 2, -1, 1, 1, " + std::string(COUNTS),
       {"flags other than 0 are true", "", facts_with({5, 4, 3, 2, 1}, true)}},
      {good +
           R"('{"parsed": 2.0, "partial": "3", "failed": true, "skipped": " -4 ", "unsupported": 0, "other": []}')",
       {"float, text and boolean counts; extra member ignored", "", facts_with({2, 3, 1, -4, 0})}},
      {"'g', NULL, 's', 'available', 0, 0, 0, 0, 0, 'not json'",
       {"required field NULL (tested before the counts)", "", std::nullopt,
        "dravik_snapshot row is missing required fields"}},
      {"'g', 'c', 's', NULL, 0, 0, 0, 0, 0, " + std::string(COUNTS),
       {"scip_state NULL", "", std::nullopt, "dravik_snapshot row is missing required fields"}},
  };
  // Every entry must raise the malformed-counts error. 9223372036854775808 is one past the int64
  // maximum, and 1e300 and the 20-digit text also overflow.
  const std::vector<std::pair<const char*, const char*>> malformed = {
      {"empty text", "''"},
      {"NULL counts", "NULL"},
      {"array", "'[1, 2]'"},
      {"member missing", R"('{"parsed": 1, "partial": 1, "failed": 1, "skipped": 1}')"},
      {"null member",
       R"('{"parsed": null, "partial": 1, "failed": 1, "skipped": 1, "unsupported": 1}')"},
      {"object member",
       R"('{"parsed": {}, "partial": 1, "failed": 1, "skipped": 1, "unsupported": 1}')"},
      {"text that is no integer",
       R"('{"parsed": "2.5", "partial": 1, "failed": 1, "skipped": 1, "unsupported": 1}')"},
      {"NaN", R"('{"parsed": NaN, "partial": 1, "failed": 1, "skipped": 1, "unsupported": 1}')"},
      {"above int64",
       R"('{"parsed": 9223372036854775808, "partial": 1, "failed": 1, "skipped": 1, "unsupported": 1}')"},
      {"far above int64",
       R"('{"parsed": 1e300, "partial": 1, "failed": 1, "skipped": 1, "unsupported": 1}')"},
      {"text above int64",
       R"('{"parsed": "99999999999999999999", "partial": 1, "failed": 1, "skipped": 1, "unsupported": 1}')"},
  };
  auto check = [](const std::string& values, const RowCase& c) {
    SCOPED_TRACE(c.name);
    sqlite::Database db = sqlite::Database::open(":memory:");
    // Only the snapshot table: the row decides, whatever else is missing.
    db.exec(
        "CREATE TABLE dravik_snapshot (singleton INTEGER PRIMARY KEY, format_version INTEGER, "
        "generation TEXT, commit_sha TEXT, published_at TEXT, source_hash TEXT, scip_state TEXT, "
        "scip_outlines INTEGER, scip_definitions INTEGER, scip_references INTEGER, "
        "scip_calls INTEGER, scip_types INTEGER, syntax_counts TEXT)");
    // Only the named columns are set, so format_version and published_at stay NULL, and the read
    // still succeeds for good rows.
    std::string insert =
        "INSERT INTO dravik_snapshot (singleton, generation, commit_sha, source_hash, scip_state, "
        "scip_outlines, scip_definitions, scip_references, scip_calls, scip_types, syntax_counts) "
        "VALUES (1, " +
        values + ")";
    db.exec(insert.c_str());
    if (c.expected) {
      EXPECT_EQ(read_snapshot_facts(db), *c.expected);
    } else {
      EXPECT_THAT(testkit::error_message<SnapshotCorruptionError>([&] { read_snapshot_facts(db); }),
                  ::testing::StartsWith(c.error));
    }
  };
  for (const auto& [values, c] : cases) check(values, c);
  for (const auto& [name, counts] : malformed) {
    check(good + counts, {name, "", std::nullopt, "dravik_snapshot.syntax_counts is malformed: "});
  }

  // The real schema with no row in dravik_snapshot is an error, not a legacy database.
  sqlite::Database empty = sqlite::Database::open(":memory:");
  empty.exec(SYNTAX_SCHEMA);
  EXPECT_EQ(testkit::error_message<SnapshotCorruptionError>([&] { read_snapshot_facts(empty); }),
            "dravik_snapshot table exists but has no singleton row");
}

// A file-backed database with no snapshot table gives facts with scip_state "legacy" and no
// identifiers or counts. Those facts are then cached under the file name, so adding converter data
// later still returns the first result.
TEST(ReadSnapshotFacts, LegacySnapshotsAreDerivedAndCachedByFileName) {
  ScratchDir dir;
  const SnapshotFacts nothing{std::nullopt, std::nullopt, std::nullopt, "legacy", std::nullopt,
                              false,        false,        false,        false,    false};
  sqlite::Database db = sqlite::Database::open(dir / "legacy.db");
  db.exec("CREATE TABLE other (x)");
  EXPECT_EQ(read_snapshot_facts(db), nothing);
  // The cache answers for the file name from now on, even for new content.
  testing::create_converter_tables(db);
  testing::add_chunk(db, testing::add_document(db, "a.py"), {{"s p m 1 A#", testing::DEFINITION}});
  EXPECT_EQ(read_snapshot_facts(db), nothing);

  // A failed derivation caches nothing; in-memory databases are never cached.
  sqlite::Database broken = sqlite::Database::open(dir / "broken.db");
  testing::create_converter_tables(broken);
  testing::add_chunk_blob(broken, testing::add_document(broken, "a.py"), std::string("junk"));
  // The decode error propagates and nothing is cached. After the chunks are removed, a fresh
  // derivation runs and finds no capabilities.
  EXPECT_THROW(read_snapshot_facts(broken), unpacker::OccurrenceDecodeError);
  broken.exec("DELETE FROM chunks");
  EXPECT_EQ(read_snapshot_facts(broken), nothing);

  sqlite::Database memory = sqlite::Database::open(":memory:");
  EXPECT_EQ(read_snapshot_facts(memory), nothing);
  testing::create_converter_tables(memory);
  testing::add_chunk(memory, testing::add_document(memory, "a.py"),
                     {{"s p m 1 A#", testing::DEFINITION}});
  // In memory there is no file name to cache under, so the second read sees the new chunk:
  // definitions and references are true, calls false.
  SnapshotFacts derived = read_snapshot_facts(memory);
  EXPECT_TRUE(derived.scip_definitions);
  EXPECT_TRUE(derived.scip_references);
  EXPECT_FALSE(derived.scip_calls);
}

// Trace with capacity 3: after a, b and c, the lookup of a leaves b as oldest, so storing d evicts
// b. Storing c again replaces its value and refreshes it, leaving a as oldest, so storing e evicts
// a. That leaves d, c2 and e.
TEST(LegacyFactsCache, EvictsTheLeastRecentlyUsed) {
  detail::LegacyFactsCache cache(3);
  auto facts = [](const char* state) {
    SnapshotFacts f;
    f.scip_state = state;
    return f;
  };
  cache.store("a", facts("a"));
  cache.store("b", facts("b"));
  cache.store("c", facts("c"));
  EXPECT_EQ(cache.lookup("a"), facts("a"));  // a is now the most recently used
  cache.store("d", facts("d"));
  EXPECT_EQ(cache.lookup("b"), std::nullopt);
  cache.store("c", facts("c2"));
  cache.store("e", facts("e"));
  EXPECT_EQ(cache.lookup("a"), std::nullopt);
  EXPECT_EQ(cache.lookup("c"), facts("c2"));
  EXPECT_EQ(cache.lookup("d"), facts("d"));
  EXPECT_EQ(cache.lookup("e"), facts("e"));
}

}  // namespace
}  // namespace dravik::declbase
