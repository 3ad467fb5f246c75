/*
 * Exercises finalize_snapshot on file-backed databases. It writes the single dravik_snapshot row
 * from the options plus coverage counts taken from syntax_files. It recomputes each file's
 * scip_outline and scip_definition bits from the converter tables and derives the SCIP capability
 * flags. Helpers read the bits and the snapshot row back as plain text so that each assertion is
 * one string compare. Further cases check that a decode failure commits nothing, that WAL mode is
 * left, and the exact counts JSON text.
 */
#include "dravik/declbase/finalize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "converted_db.h"
#include "dravik/declbase/coverage.h"
#include "dravik/declbase/schema.h"
#include "dravik/declbase/snapshot_facts.h"
#include "dravik/declbase/tables.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "printers.h"
#include "scratch.h"

namespace dravik::declbase {
namespace {

namespace fs = std::filesystem;
using testing::add_chunk;
using testing::add_chunk_blob;
using testing::add_document;
using testing::add_enclosing_range;
using testing::DEFINITION;
using testing::REFERENCE;
using testkit::ScratchDir;

// The fields are, in order: generation, commit_sha, published_at, source_hash and scip_state.
// snapshot_row's expected text shows them in that order after the format version 1.
const FinalizeOptions OPTIONS{"0123456789abcdef0123456789abcdef", "c0ffee",
                              "2026-12-14T08:00:00+00:00", "feed", "available"};

// A database with the syntax schema and one in-scope "parsed" row per path,
// plus the given extra rows.
void add_syntax_rows(sqlite::Database& db, const std::vector<std::string>& parsed_paths) {
  // Running the schema here means the caller must pass a database that lacks the syntax tables,
  // since a second run of SYNTAX_SCHEMA throws.
  db.exec(SYNTAX_SCHEMA);
  // One prepared statement is reused: reset after each step lets the next path be bound without
  // preparing again.
  sqlite::Statement insert = db.prepare(
      "INSERT INTO syntax_files (file_path, language, in_scope, state) VALUES (?, 'python', 1, "
      "'parsed')");
  for (const std::string& path : parsed_paths) {
    insert.bind_text(1, path);
    insert.step();
    insert.reset();
  }
  // Every test database gets these three extra rows. With the two parsed paths of
  // SyntaxOnlyDatabase, the counts come out as {parsed 2, partial 1, failed 0, skipped 0,
  // unsupported 1}. "vendor" is skipped but has in_scope 0, so it adds nothing to skipped.
  db.exec(
      "INSERT INTO syntax_files (file_path, in_scope, state, reason) VALUES "
      "('notes.md', 1, 'unsupported', 'unsupported extension'), "
      "('vendor', 0, 'skipped', 'submodule'), "
      "('half.py', 1, 'partial', 'grammar produced error or missing nodes')");
}

// Renders every row as "path:" followed by the outline and definition digits, ordered by path, so
// "def.py:11" means both bits are set.
std::vector<std::string> bits(sqlite::Database& db) {
  sqlite::Statement stmt = db.prepare(
      "SELECT file_path || ':' || scip_outline || scip_definition FROM syntax_files ORDER BY "
      "file_path");
  std::vector<std::string> out;
  while (stmt.step()) out.push_back(stmt.column_text(0));
  return out;
}

// The count before the colon shows how many rows exist. With no row the group_concat part is empty
// and the result is "0:". The five flags are joined with no separator, so "00000" means all false.
std::string snapshot_row(sqlite::Database& db) {
  sqlite::Statement stmt = db.prepare(
      "SELECT COUNT(*), group_concat(format_version || '|' || generation || '|' || commit_sha || "
      "'|' "
      "|| published_at || '|' || source_hash || '|' || scip_state || '|' || scip_outlines || "
      "scip_definitions || scip_references || scip_calls || scip_types || '|' || syntax_counts) "
      "FROM dravik_snapshot");
  stmt.step();
  return stmt.column_text(0) + ":" + stmt.column_text(1);
}

// A database with only syntax tables still finalizes. With no converter data every flag is false
// and every file's bits end as zero.
TEST(FinalizeSnapshot, SyntaxOnlyDatabase) {
  ScratchDir dir;
  sqlite::Database db = sqlite::Database::open(dir / "syntax.db");
  add_syntax_rows(db, {"a.py", "b.py"});
  // a.py's bits are set by hand, so the later "every row ends in :00" check proves finalize clears
  // bits that no converter data backs.
  db.exec("UPDATE syntax_files SET scip_outline = 1, scip_definition = 1 WHERE file_path = 'a.py'");

  SnapshotFacts facts = finalize_snapshot(db, OPTIONS);
  // scip_state is echoed from the options. The counts follow the trace in add_syntax_rows.
  SnapshotFacts expected{OPTIONS.generation,
                         OPTIONS.commit_sha,
                         OPTIONS.source_hash,
                         "available",
                         CoverageCounts{2, 1, 0, 0, 1},
                         false,
                         false,
                         false,
                         false,
                         false};
  EXPECT_EQ(facts, expected);
  // The facts read back from the stored row must equal what finalize returned, so the written row
  // round-trips.
  EXPECT_EQ(read_snapshot_facts(db), expected);
  EXPECT_THAT(bits(db), ::testing::Each(::testing::EndsWith(":00")));
  EXPECT_EQ(
      snapshot_row(db),
      "1:1|0123456789abcdef0123456789abcdef|c0ffee|2026-12-14T08:00:00+00:00|feed|available|"
      "00000|{\"parsed\": 2, \"partial\": 1, \"failed\": 0, \"skipped\": 0, \"unsupported\": 1}");

  // Finalizing again replaces the one row.
  FinalizeOptions again = OPTIONS;
  again.scip_state = "disabled";
  finalize_snapshot(db, again);
  // The count stays 1 after a second finalize, because the singleton key allows only one row and
  // the new call replaces it.
  EXPECT_THAT(snapshot_row(db), ::testing::StartsWith("1:1|"));
  EXPECT_EQ(read_snapshot_facts(db).scip_state, "disabled");
}

// Shows how the bits are derived per document. def.py, with a non-local definition, gets 11.
// range.py, with an enclosing range but only a local definition, gets 10. local.py has only local
// symbols and gets 00. ref.py has only a reference, so its hand-set 11 drops to 00. split.py's
// definitions sit in two chunks and still give 11.
TEST(FinalizeSnapshot, CoverageBitsAndFlagsFromConverterData) {
  ScratchDir dir;
  sqlite::Database db = sqlite::Database::open(dir / "converted.db");
  testing::create_converter_tables(db);
  add_syntax_rows(db, {"def.py", "range.py", "local.py", "ref.py", "split.py"});
  db.exec(
      "UPDATE syntax_files SET scip_outline = 1, scip_definition = 1 WHERE file_path = 'ref.py'");

  add_chunk(db, add_document(db, "def.py"), {{"scip-python python p 1 `def`/f().", DEFINITION}});
  std::int64_t range = add_document(db, "range.py");
  add_enclosing_range(db, range);
  add_chunk(db, range, {{"local 3", DEFINITION}});
  add_chunk(db, add_document(db, "local.py"), {{"local 1", DEFINITION}, {"localx", REFERENCE}});
  add_chunk(db, add_document(db, "ref.py"), {{"scip-python python p 1 `def`/f().", REFERENCE}});
  std::int64_t split = add_document(db, "split.py");
  add_chunk(db, split, {{"s p m 1 A#", DEFINITION}});
  add_chunk(db, split, {{"s p m 1 B#", DEFINITION}});
  // ghost.py has no syntax_files row, and the bits list shows no entry for it: converter documents
  // never add syntax rows.
  add_chunk(db, add_document(db, "ghost.py"), {{"s p m 1 Ghost#", DEFINITION}});
  // An enclosing range of no known document is dropped by the join.
  add_enclosing_range(db, 999);

  SnapshotFacts facts = finalize_snapshot(db, OPTIONS);
  EXPECT_EQ(bits(db),
            (std::vector<std::string>{"def.py:11", "half.py:00", "local.py:00", "notes.md:00",
                                      "range.py:10", "ref.py:00", "split.py:11", "vendor:00"}));
  EXPECT_TRUE(facts.scip_outlines);
  EXPECT_TRUE(facts.scip_definitions);
  EXPECT_TRUE(facts.scip_references);  // "localx" is not a local symbol
  EXPECT_TRUE(facts.scip_calls);
  // No global_symbols relationship data is inserted here. In the capability cases, such data is
  // what turns the last flag on.
  EXPECT_FALSE(facts.scip_types);
  EXPECT_EQ(read_snapshot_facts(db), facts);
}

// One table-driven case: name labels the failure through SCOPED_TRACE, fill prepares a fresh
// in-memory database, and expected is compared with scip_capability_facts.
struct CapabilityCase {
  const char* name;
  std::function<void(sqlite::Database&)> fill;
  detail::ScipCapabilities expected;
};

// In "only local occurrences", a.py holds an enclosing range and lands only in the first path set,
// while all three flags stay false. In the fourth case, a reference with no enclosing range plus a
// relationship blob sets the first and third flags but not the middle one.
TEST(ScipCapabilityFacts, Cases) {
  const std::vector<CapabilityCase> cases = {
      {"no documents table: nothing else is read", [](sqlite::Database&) {}, {}},
      {"empty converter tables",
       [](sqlite::Database& db) { testing::create_converter_tables(db); },
       {}},
      {"only local occurrences",
       [](sqlite::Database& db) {
         testing::create_converter_tables(db);
         std::int64_t doc = add_document(db, "a.py");
         add_enclosing_range(db, doc);
         add_chunk(db, doc, {{"local 0", DEFINITION}, {"local 1", REFERENCE}});
       },
       {{"a.py"}, {}, false, false, false}},
      {"references without enclosing ranges, relationship data present",
       [](sqlite::Database& db) {
         testing::create_converter_tables(db);
         add_chunk(db, add_document(db, "a.py"), {{"", REFERENCE}});
         db.exec("INSERT INTO global_symbols (symbol, relationships) VALUES ('s', x'01')");
       },
       {{}, {}, true, false, true}},
  };
  for (const CapabilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite::Database db = sqlite::Database::open(":memory:");
    c.fill(db);
    // Each case opens its own in-memory database, so no state leaks from one case to the next.
    EXPECT_EQ(detail::scip_capability_facts(db), c.expected);
  }
}

// The second chunk holds bytes that are not a zstd frame. Decoding throws OccurrenceDecodeError,
// and autocommit being on afterwards shows no transaction was left open. The missing snapshot row
// and a.py's untouched "10" bits show that the recomputed bits were rolled back too.
TEST(FinalizeSnapshot, UndecodablePayloadCommitsNothing) {
  ScratchDir dir;
  sqlite::Database db = sqlite::Database::open(dir / "converted.db");
  testing::create_converter_tables(db);
  add_syntax_rows(db, {"a.py"});
  db.exec("UPDATE syntax_files SET scip_outline = 1 WHERE file_path = 'a.py'");
  std::int64_t doc = add_document(db, "a.py");
  add_chunk(db, doc, {{"s p m 1 A#", DEFINITION}});
  add_chunk_blob(db, doc, std::string("not a zstd frame"));

  EXPECT_THROW(finalize_snapshot(db, OPTIONS), unpacker::OccurrenceDecodeError);
  EXPECT_TRUE(sqlite3_get_autocommit(db.raw()));
  EXPECT_EQ(snapshot_row(db), "0:");
  EXPECT_EQ(bits(db)[0], "a.py:10");

  // Chunk id 2 is the undecodable blob added second. A NULL payload fails with ValueError instead,
  // and again no snapshot row is left.
  db.exec("UPDATE chunks SET occurrences = NULL WHERE id = 2");
  EXPECT_THROW(finalize_snapshot(db, OPTIONS), ValueError);
  EXPECT_EQ(snapshot_row(db), "0:");
}

// After finalizing in WAL mode the -wal file is gone, so copying the main file alone carries the
// committed data. The read-only copy reports definitions, and a.py's coverage is parsed with both
// bits true.
TEST(FinalizeSnapshot, LeavesWalModeSoTheFileStandsAlone) {
  ScratchDir dir;
  {
    sqlite::Database db = sqlite::Database::open(dir / "converted.db");
    db.exec("PRAGMA journal_mode = WAL");
    testing::create_converter_tables(db);
    add_syntax_rows(db, {"a.py"});
    add_chunk(db, add_document(db, "a.py"), {{"s p m 1 A#", DEFINITION}});
    finalize_snapshot(db, OPTIONS);
    EXPECT_FALSE(fs::exists(dir / "converted.db-wal"));
  }
  // The main file alone carries everything that was committed.
  fs::copy_file(dir / "converted.db", dir / "published.db");
  sqlite::Database published = sqlite::Database::open_readonly(dir / "published.db", true);
  EXPECT_TRUE(read_snapshot_facts(published).scip_definitions);
  EXPECT_EQ(file_provider_coverage(published, "a.py"),
            (FileProviderCoverage{"parsed", std::nullopt, true, true}));
}

// Pins the exact text: keys in the order parsed, partial, failed, skipped, unsupported, with a
// space after each colon and comma. Empty braces give all zeros.
TEST(CountsJson, ExactText) {
  EXPECT_EQ(detail::counts_json({}),
            R"({"parsed": 0, "partial": 0, "failed": 0, "skipped": 0, "unsupported": 0})");
  EXPECT_EQ(detail::counts_json({12, 3, 1, 40, 7}),
            R"({"parsed": 12, "partial": 3, "failed": 1, "skipped": 40, "unsupported": 7})");
}

}  // namespace
}  // namespace dravik::declbase
