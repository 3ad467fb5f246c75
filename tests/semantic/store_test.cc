/*
 * Tests SemanticStore, which keeps each repository's vectors as a "<slug>.lance" directory under
 * the store directory. Inside are a rows.db SQLite file (a rows table and a vector_table holding
 * norms, row_count, checksum and precision), a vectors-<generation>.f32 matrix and, once a read
 * has verified the table, a checked-<generation> record. The tests write with overwrite and read
 * back through table_identity, rows_by_path, rows_of_files, code_words and search. They cover
 * exact round trips, whole replacement, cosine ranking against a brute-force reference, refusal of
 * bad input and slugs, detection of damage made by editing files directly, tables from older
 * layouts, and atomic replacement seen by a concurrent reader in another store.
 */
#include "dravik/semantic/runtime/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <thread>

#include "dravik/base/sqlite.h"
#include "dravik/semantic/runtime/damaged_table.h"
#include "expect_error.h"
#include "scratch.h"

namespace dravik::semantic {
namespace {

namespace fs = std::filesystem;
using testkit::ScratchDir;

VectorRow make_row(const std::string& path, int line, std::vector<float> vector) {
  return VectorRow{
      .chunk_id = std::string(31, '0') + std::to_string(line % 10),
      .content_hash = std::string(64, 'c'),
      .file_hash = std::string(64, 'f'),
      .file_path = path,
      .start_line = line,
      .end_line = line + 2,
      .symbol_name = line % 2 ? "sym" + std::to_string(line) : "",
      .language = "python",
      .content = "# " + path + "\n\ndef f" + std::to_string(line) + "(): pass",
      .vector = std::move(vector),
      .model_name = "org/model",
      .model_revision = "abc123",
      .query_prefix = "query: ",
      .doc_prefix = "passage: ",
      .content_format = 2,
  };
}

// Returns file names only, in directory order. Callers compare against vectors of one or no names,
// so the order never matters.
std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename());
  return found;
}

class StoreTest : public ::testing::Test {
 protected:
  fs::path db_dir() const { return dir_ / "data/lancedb"; }
  fs::path table(const std::string& slug) const { return db_dir() / (slug + ".lance"); }
  ScratchDir dir_;
  // Declared after dir_, so the scratch directory exists before the store is constructed.
  SemanticStore store_{db_dir()};
};

TEST_F(StoreTest, EveryColumnRoundTripsGroupedByPath) {
  // Constructing the store creates nothing on disk. The first read creates the store directory,
  // and a missing table reads as no identity and no hits.
  EXPECT_FALSE(fs::exists(db_dir())) << "constructing touches nothing";
  EXPECT_EQ(store_.table_identity("app"), std::nullopt);
  EXPECT_TRUE(fs::is_directory(db_dir())) << "the first read creates the store directory";
  EXPECT_TRUE(store_.search("app", std::vector<float>{1, 0}, 5).empty());

  // The values -0.0f, 1e30f and 3e-8f check that floats survive storage exactly.
  std::vector<VectorRow> rows = {
      make_row("b.py", 1, {0.5f, -1.25f, 3e-8f}),
      make_row("a.py", 7, {1, 2, 3}),
      make_row("b.py", 20, {-0.0f, 1e30f, 4}),
  };
  // The length 24 keeps the embedded NUL and the multi-byte UTF-8 characters in the string.
  // Content must therefore be stored by length, not cut at the NUL.
  rows[1].content = std::string("nul\0inside — ünïcode", 24);
  // A negative line number is stored as given.
  rows[1].start_line = -3;
  rows[2].model_name = "other";  // stored as given; the caller keeps identities equal
  store_.overwrite("app", rows);

  // Paths are grouped in order of first appearance, b.py before a.py, and rows within a path keep
  // their input order.
  RowsByPath expected = {{"b.py", {rows[0], rows[2]}}, {"a.py", {rows[1]}}};
  EXPECT_EQ(store_.rows_by_path("app"), expected);
  EXPECT_EQ(store_.table_identity("app"),
            (TableIdentity{"org/model", "abc123", "query: ", "passage: ", 2}));
  EXPECT_EQ(entries(db_dir()), std::vector<fs::path>{"app.lance"}) << "no staging leftovers";
}

TEST_F(StoreTest, RowsOfSomeFilesAndCodeRowsHoldingAWord) {
  // For a missing table, rows_of_files is empty and code_words is null rather than an empty index.
  EXPECT_TRUE(store_.rows_of_files("app", {"a.py"}).empty());
  EXPECT_EQ(store_.code_words("app"), nullptr);
  std::vector<VectorRow> rows = {make_row("b.py", 1, {1, 0}), make_row("a.py", 7, {0, 1}),
                                 make_row("b.py", 20, {1, 1}), make_row("c.py", 3, {1, 2}),
                                 make_row("tests/test_b.py", 1, {2, 1})};
  rows[2].content = "class Node:\n    Flock = 1";
  rows[4].content = "def test_node(): Node()";
  store_.overwrite("app", rows);
  // Paths that have no rows, including one containing a quote and a parenthesis, are skipped. Only
  // b.py's rows come back.
  EXPECT_EQ(store_.rows_of_files("app", {"b.py", "missing.py", "a.py\")"}),
            (RowsByPath{{"b.py", {rows[0], rows[2]}}}));
  const std::shared_ptr<const WordIndex> words = store_.code_words("app");
  ASSERT_NE(words, nullptr);
  // tests/test_b.py is left out of the word index, so five rows give four.
  EXPECT_EQ(words->rows(), 4u) << "tests left out";
  // "node" and "flock" each count once despite capitals. "lock" matches inside Flock. "def" counts
  // the three rows whose content is still "def f…". A space or colon ends a word, so "def f" and
  // "node:" match nothing.
  const std::pair<std::string, std::size_t> held[] = {
      // ASCII case ignored, anywhere in a word, each row once
      {"node", 1},
      {"flock", 1},
      {"lock", 1},
      {"def", 3},
      {"nothing", 0},
      // nothing across the characters that end a word
      {"def f", 0},
      {"node:", 0},
      {"", 0}};
  for (const auto& [word, rows] : held) EXPECT_EQ(words->holding(word), rows) << word;
  // The same pointer comes back, showing the index is kept per table rather than rebuilt.
  EXPECT_EQ(store_.code_words("app"), words) << "read once per table";
  store_.overwrite("app", {rows[1]});
  EXPECT_EQ(store_.code_words("app")->rows(), 1u) << "a new table is read anew";
}

// A rewrite may change the dimension, here from 3 to 4, because the whole table is replaced.
TEST_F(StoreTest, OverwriteReplacesWholeAndNoRowsDrop) {
  store_.overwrite("app", {make_row("a.py", 1, {1, 0, 0}), make_row("a.py", 5, {0, 1, 0})});
  std::vector<VectorRow> next = {make_row("c.py", 9, {0, 0, 1, 1})};
  store_.overwrite("app", next);
  EXPECT_EQ(store_.rows_by_path("app"), (RowsByPath{{"c.py", next}}));
  store_.overwrite("other", next);

  // Overwriting with no rows deletes the table's directory, so the table reads as absent.
  store_.overwrite("app", {});
  EXPECT_FALSE(fs::exists(table("app")));
  EXPECT_EQ(store_.rows_by_path("app"), RowsByPath{});
  EXPECT_EQ(entries(db_dir()), std::vector<fs::path>{"other.lance"});
  // Dropping a slug that has no table is a no-op rather than an error.
  store_.drop("app");  // no table: nothing happens
  store_.drop("other");
  EXPECT_TRUE(entries(db_dir()).empty());
}

// A small table, and one large enough for the product to be split into bands
// of rows on several threads.
TEST_F(StoreTest, SearchRanksLikeBruteForceCosine) {
  // 400 rows of dimension 37 stay small; 30011 rows of dimension 101 are enough, as the comment
  // above says, for the work to be split across threads.
  for (const auto& [ROWS, DIM] : {std::pair{400, 37}, std::pair{30011, 101}}) {
    // A fixed seed gives the same vectors and query on every run.
    std::mt19937 rng(7);
    std::normal_distribution<float> normal;
    std::vector<VectorRow> rows;
    for (int i = 0; i < ROWS; ++i) {
      std::vector<float> v(DIM);
      // Scaling rows by 1 to 5 gives them different lengths, so ranking by raw dot product would
      // differ from ranking by cosine.
      for (auto& x : v) x = normal(rng) * (1 + i % 5);  // rows of different lengths
      rows.push_back(make_row("f" + std::to_string(i % 13) + ".py", i, v));
    }
    rows[17].vector.assign(DIM, 0.0f);  // a zero vector has distance 1
    std::vector<float> query(DIM);
    for (auto& x : query) x = normal(rng);
    store_.overwrite("app", rows);

    std::vector<double> distance(ROWS);
    for (int i = 0; i < ROWS; ++i) {
      double dot = 0, a = 0, b = 0;
      for (int d = 0; d < DIM; ++d) {
        dot += double(rows[i].vector[d]) * query[d];
        a += double(rows[i].vector[d]) * rows[i].vector[d];
        b += double(query[d]) * query[d];
      }
      // The reference cosine distance, computed in double. A row whose squared norm is 0 gets
      // distance 1.
      distance[i] = a > 0 ? 1 - dot / std::sqrt(a * b) : 1;
    }
    std::vector<int> order(ROWS);
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps rows with equal distance in input order, and the store must match this
    // order exactly.
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return distance[x] < distance[y]; });

    auto hits = store_.search("app", query, 30);
    ASSERT_EQ(hits.size(), 30u);
    for (int k = 0; k < 30; ++k) {
      EXPECT_EQ(hits[k].row, rows[order[k]]) << ROWS << " rows, place " << k;
      // The distances must agree within 1e-5 of the double-precision reference.
      EXPECT_NEAR(hits[k].distance, distance[order[k]], 1e-5);
    }
    // Asking for one row more than the table holds returns every row. The last row is checked, and
    // every 97th row is sampled.
    auto all = store_.search("app", query, ROWS + 1);
    ASSERT_EQ(all.size(), size_t(ROWS)) << "a limit above the table returns every row";
    EXPECT_EQ(all.back().row, rows[order.back()]);
    for (int k = 0; k < ROWS; k += 97) {
      EXPECT_NEAR(all[k].distance, distance[order[k]], 1e-5) << ROWS << " rows, place " << k;
    }
    // A limit of 0 returns nothing.
    EXPECT_TRUE(store_.search("app", query, 0).empty());
  }
}

TEST_F(StoreTest, BadInputIsRefusedAndTheTableKept) {
  std::vector<VectorRow> good = {make_row("a.py", 1, {1, 0, 0})};
  store_.overwrite("app", good);
  // A query of dimension 2 against a table of dimension 3 throws ValueError.
  EXPECT_THROW(store_.search("app", std::vector<float>{1, 0}, 3), ValueError);
  // A table whose rows differ in dimension, or whose row has an empty vector, is refused. The
  // earlier table and its directory stay exactly as they were.
  EXPECT_THROW(store_.overwrite("app", {make_row("a.py", 1, {1, 0}), make_row("b.py", 1, {1})}),
               ValueError);
  EXPECT_THROW(store_.overwrite("app", {make_row("a.py", 1, {})}), ValueError);
  EXPECT_EQ(store_.rows_by_path("app"), (RowsByPath{{"a.py", good}}));
  EXPECT_EQ(entries(db_dir()), std::vector<fs::path>{"app.lance"});
}

// The table's matrix is its only .f32 file. An empty path comes back if none is found.
fs::path matrix_file(const fs::path& table) {
  for (const auto& e : fs::directory_iterator(table)) {
    if (e.path().extension() == ".f32") return e.path();
  }
  return {};
}

// Overwrites `count` bytes of `file` at `offset` with `bytes`, keeping its size.
void patch(const fs::path& file, std::size_t offset, const std::string& bytes) {
  // Opening with both in and out keeps the existing contents and size, so only the given bytes
  // change.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every kind of damage is found on the table's first open, by every read,
// with the table and the repair named; the next write replaces the table.
TEST_F(StoreTest, DamagedTablesAreFoundOnOpenAndReplacedByTheNextWrite) {
  const std::vector<VectorRow> rows = {make_row("a.py", 1, {1, 0, 0}),
                                       make_row("a.py", 4, {0, 1, 0})};
  const std::string minus_one("\x00\x00\x80\xbf", 4);  // -1.0f: same norm, another vector
  struct Case {
    const char* name;
    std::function<void(const fs::path& table)> damage;
    const char* finding;
  };
  // Two rows of three floats make a 24-byte matrix, so resizing it to 20 bytes cuts it short. The
  // -1.0f patch replaces the first 1.0f with a value of the same magnitude, leaving the norms
  // intact; only the checksum can catch it. zeroblob(8) zeroes the stored norms while the matrix
  // and its checksum are untouched.
  const std::vector<Case> cases = {
      {"truncated matrix", [](const fs::path& t) { fs::resize_file(matrix_file(t), 20); },
       "its matrix file vectors-"},
      {"missing matrix", [](const fs::path& t) { fs::remove(matrix_file(t)); }, "is missing"},
      {"empty rows.db", [](const fs::path& t) { fs::resize_file(t / "rows.db", 0); },
       "its rows.db is empty"},
      {"garbage rows.db",
       [](const fs::path& t) { testkit::write_file(t / "rows.db", std::string(8192, 'x')); },
       "its rows.db cannot be read"},
      {"same-size garbage in the matrix",
       [&](const fs::path& t) { patch(matrix_file(t), 0, minus_one); },
       "its matrix does not match the checksum recorded for it"},
      {"a wrong stored norm",
       [](const fs::path& t) {
         auto db = sqlite::Database::open(t / "rows.db");
         db.exec("UPDATE vector_table SET norms = zeroblob(8)");
       },
       "the vector of row 1 does not match the norm recorded for it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a freshly written, sound table.
    store_.overwrite("app", rows);
    c.damage(table("app"));
    const std::string finding = "vector table " + table("app").string() + " is damaged: ";
    // Each of the three reads, run separately, must report the damage. No earlier read may hide it
    // for a later one.
    for (int read = 0; read < 3; ++read) {
      testkit::expect_error<DamagedTableError>(
          [&] {
            if (read == 0) store_.table_identity("app");
            if (read == 1) store_.rows_by_path("app");
            if (read == 2) store_.search("app", std::vector<float>{1, 0, 0}, 3);
          },
          [&](const DamagedTableError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(finding, 0), 0u) << what;
            EXPECT_NE(what.find(c.finding), std::string::npos) << what;
            // what() is the finding followed by the command that rebuilds the table.
            EXPECT_EQ(what, e.finding() + " — rebuild it with dravik reindex app");
          });
    }
    // Overwriting replaces the damaged table whole and reads succeed again.
    store_.overwrite("app", rows);
    EXPECT_EQ(store_.rows_by_path("app"), (RowsByPath{{"a.py", rows}}));
  }
}

// A table's sound check is recorded beside it for the processes after; a
// rewrite is read, checked and recorded afresh, never answered from the
// table kept mapped before it; and a matrix changed in place after its check
// is checked again and refused.
TEST_F(StoreTest, KeptTablesAndRecordedChecksFollowEveryChange) {
  const std::vector<VectorRow> first = {make_row("a.py", 1, {1, 0, 0}),
                                        make_row("a.py", 4, {0, 1, 0})};
  const std::vector<VectorRow> second = {make_row("b.py", 1, {0, 0, 1})};
  const std::vector<float> query = {1, 0, 0};
  // The names of the check records in the table's directory.
  auto records = [&] {
    std::vector<std::string> names;
    for (const fs::path& name : entries(table("app"))) {
      if (name.string().rfind("checked-", 0) == 0) names.push_back(name.string());
    }
    return names;
  };
  // The matrix's stem with the 8-character "vectors-" prefix dropped.
  auto generation = [&] { return matrix_file(table("app")).stem().string().substr(8); };

  store_.overwrite("app", first);
  // Writing alone records no check; the first read verifies the table and then records the check
  // under the matrix's generation.
  EXPECT_EQ(records(), std::vector<std::string>{}) << "written, not yet checked";
  EXPECT_EQ(store_.search("app", query, 1).at(0).row, first[0]);
  EXPECT_EQ(records(), std::vector<std::string>{"checked-" + generation()});

  // After the rewrite, the search must return the new row, not one from the table it read before.
  // Only the new generation's record remains.
  store_.overwrite("app", second);
  const auto hits = store_.search("app", query, 5);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].row, second[0]);
  EXPECT_EQ(records(), std::vector<std::string>{"checked-" + generation()});

  // Written over in place, as a write dates it.
  const fs::path matrix = matrix_file(table("app"));
  // The first float is changed to -1.0f and the file's time is set an hour earlier. Both this
  // store, which has already checked the table, and a fresh store must refuse it.
  patch(matrix, 0, std::string("\x00\x00\x80\xbf", 4));
  fs::last_write_time(matrix, fs::last_write_time(matrix) - std::chrono::hours(1));
  EXPECT_THROW(store_.search("app", query, 5), DamagedTableError);
  EXPECT_THROW(SemanticStore(db_dir()).table_identity("app"), DamagedTableError);
}

// Tables written before the checksum was recorded are read without one (their
// norms are still checked); the next write records it.
TEST_F(StoreTest, TablesWithoutAChecksumAreReadAndGainOneWhenRewritten) {
  // The vector (3, 4) has norm 5.
  const std::vector<VectorRow> rows = {make_row("a.py", 1, {3, 4})};
  auto without_checksum = [&](const std::string& slug) {
    store_.overwrite(slug, rows);
    auto db = sqlite::Database::open(table(slug) / "rows.db");
    // Dropping the checksum column gives the layout of a table written before checksums were
    // recorded.
    db.exec("ALTER TABLE vector_table DROP COLUMN checksum");
  };
  without_checksum("old");
  EXPECT_EQ(store_.rows_by_path("old"), (RowsByPath{{"a.py", rows}}));
  // Rewriting the table records a checksum beginning with "sha256:".
  store_.overwrite("old", rows);
  auto db = sqlite::Database::open_readonly(table("old") / "rows.db", false);
  auto stmt = db.prepare("SELECT checksum FROM vector_table");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.column_text(0).rfind("sha256:", 0), 0u);

  without_checksum("garbled");
  // Turning the 3 into a 4 makes the vector (4, 4), whose norm is about 5.657, not the stored 5.
  // The norm check refuses it even though there is no checksum.
  patch(matrix_file(table("garbled")), 0, std::string("\x00\x00\x80\x40", 4));  // 3 → 4
  EXPECT_THROW(store_.search("garbled", std::vector<float>{1, 0}, 1), DamagedTableError);
}

TEST_F(StoreTest, TablesEditedByHandReadAsTheyStand) {
  VectorRow int8_row = make_row("a.py", 1, {1, 0});
  // A non-default precision is stored and read back in the identity.
  int8_row.precision = "int8";
  store_.overwrite("old", {int8_row});
  EXPECT_EQ(store_.table_identity("old")->precision, "int8");
  EXPECT_EQ(store_.rows_by_path("old"), (RowsByPath{{"a.py", {int8_row}}}));
  {
    auto db = sqlite::Database::open(table("old") / "rows.db");
    // With the prefix, format and precision columns gone, the identity reads as empty prefixes and
    // content format 0.
    db.exec(
        "ALTER TABLE rows DROP COLUMN query_prefix; ALTER TABLE rows DROP COLUMN doc_prefix; "
        "ALTER TABLE rows DROP COLUMN content_format; ALTER TABLE vector_table DROP COLUMN "
        "precision;");
  }
  EXPECT_EQ(store_.table_identity("old"), (TableIdentity{"org/model", "abc123", "", "", 0}));

  // The rows, row count, norms, checksum and matrix are emptied consistently by hand. Such a table
  // reads as absent: no identity, no rows and no hits.
  store_.overwrite("empty", {make_row("a.py", 1, {1, 0})});
  {
    auto db = sqlite::Database::open(table("empty") / "rows.db");
    db.exec(
        "DELETE FROM rows; UPDATE vector_table SET row_count = 0, norms = x'', checksum = "
        "'sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855';");
  }
  fs::resize_file(matrix_file(table("empty")), 0);
  EXPECT_EQ(store_.table_identity("empty"), std::nullopt);
  EXPECT_EQ(store_.rows_by_path("empty"), RowsByPath{});
  EXPECT_TRUE(store_.search("empty", std::vector<float>{1, 0}, 3).empty());
}

// victim.lance sits beside the store directory, where "../victim" would reach it.
TEST_F(StoreTest, SlugsAreCheckedBeforeAnythingIsDeleted) {
  const fs::path victim = dir_ / "data/victim.lance";
  testkit::write_file(victim / "keep", "x");
  // Refused slugs include the empty one, dot and parent paths, slashes, absolute paths, a leading
  // dash or dot, capitals, spaces and non-ASCII text. Each refused slug throws on every call.
  for (const char* slug :
       {"", ".", "..", "../victim", "a/b", "/tmp/x", "-x", ".app", "App", "a b", "café"}) {
    EXPECT_THROW(store_.overwrite(slug, {}), ValueError) << slug;
    EXPECT_THROW(store_.drop(slug), ValueError) << slug;
    EXPECT_THROW(store_.overwrite(slug, {make_row("a.py", 1, {1})}), ValueError) << slug;
    EXPECT_THROW(store_.table_identity(slug), ValueError) << slug;
  }
  // The refusals delete nothing outside the store and do not even create the store directory.
  EXPECT_TRUE(fs::exists(victim / "keep"));
  EXPECT_FALSE(fs::exists(db_dir())) << "a refused slug touches nothing";
  // Lower-case letters, digits, '-', '_' and an inner '.' are accepted. Dropping that missing
  // table is a no-op.
  EXPECT_NO_THROW(store_.drop("my-repo_2.0"));
}

// A reader with its own store sees, at every moment, one whole table: all
// rows of version A or all rows of version B, never a mix or a part.
TEST_F(StoreTest, ReplacementIsAtomicForAnotherReader) {
  // Every row of a version carries its tag as content, so a mix shows up as differing content. A
  // has 3 rows and B has 7, so a partial table shows up as a wrong count.
  auto version = [](char tag, int count, float axis) {
    std::vector<VectorRow> rows;
    for (int i = 0; i < count; ++i) {
      VectorRow r = make_row(std::string(1, tag) + ".py", i, {axis, 1 - axis, float(i)});
      r.content = std::string(1, tag);
      rows.push_back(r);
    }
    return rows;
  };
  const auto a = version('A', 3, 1), b = version('B', 7, 0);
  store_.overwrite("app", a);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  // A new store on every read means no table is kept between reads, so each read sees what is on
  // disk. A torn read is a group count other than one, a group that is not exactly A or B, a hit
  // count other than 3 or 7, or hits from both versions.
  auto read_once = [&] {
    SemanticStore mine(db_dir());
    auto grouped = mine.rows_by_path("app");
    if (grouped.size() != 1 || (grouped[0].second != a && grouped[0].second != b)) ++torn;
    auto hits = mine.search("app", std::vector<float>{1, 0, 0}, 100);
    if (hits.size() != a.size() && hits.size() != b.size()) ++torn;
    for (const auto& h : hits) {
      if (h.row.content != hits[0].row.content) ++torn;
    }
  };
  // An exception during a read counts as torn too, so a read must never catch a table in the
  // middle of being replaced.
  std::thread reader([&] {
    while (!done) {
      try {
        read_once();
      } catch (const std::exception&) {
        ++torn;
      }
      ++reads;
    }
  });
  // Alternates the versions for at least 150 writes and until the reader has finished 50 reads, up
  // to 5000 writes.
  for (int i = 0; i < 5000 && (i < 150 || reads < 50); ++i) store_.overwrite("app", i % 2 ? a : b);
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  // After all the replacements, only the table's own directory remains.
  EXPECT_EQ(entries(db_dir()), std::vector<fs::path>{"app.lance"});
}

}  // namespace
}  // namespace dravik::semantic
