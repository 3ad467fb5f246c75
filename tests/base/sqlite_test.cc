/*
 * Exercises a C++ layer over SQLite: read-only URIs, opening, binding and reading columns,
 * statement reuse, errors, transactions, the bound-variable limit and closing. The fixture gives
 * each test its own scratch directory and a count helper for one-value queries. Failures are
 * checked with testkit::expect_error, which takes an action and a checker that receives the thrown
 * DatabaseError, so tests can assert on its code and exact message. Some messages are expected
 * with the file path before SQLite's text, others as SQLite's text alone.
 */
#include "dravik/base/sqlite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "expect_error.h"
#include "scratch.h"

namespace dravik::sqlite {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class SqliteTest : public ::testing::Test {
 protected:
  // Steps once and returns column 0 of the first row; callers pass count(*) queries, which always
  // yield one row.
  std::int64_t count(Database& db, const char* sql) {
    Statement s = db.prepare(sql);
    EXPECT_TRUE(s.step());
    return s.column_int64(0);
  }

  // Must stay declared before dir_: members are built in declaration order, and dir_ is
  // initialised from this directory's path.
  testkit::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST(ReadonlyUriTest, PercentEncodesEverythingThatCouldChangeTheParameters) {
  struct Case {
    const char* path;
    bool immutable;
    const char* uri;
  };
  const Case cases[] = {
      {"/data/index/x.db", false, "file:///data/index/x.db?mode=ro"},
      {"/data/index/x.db", true, "file:///data/index/x.db?mode=ro&immutable=1"},
      {"/d/a?mode=rw/x.db", true, "file:///d/a%3Fmode%3Drw/x.db?mode=ro&immutable=1"},
      {"/d/a#b/x.db", false, "file:///d/a%23b/x.db?mode=ro"},
      {"/d/100%/x.db", false, "file:///d/100%25/x.db?mode=ro"},
      {"/d/my repo/x.db", false, "file:///d/my%20repo/x.db?mode=ro"},
      {"/d/caf\xc3\xa9/x.db", false, "file:///d/caf%C3%A9/x.db?mode=ro"},
      {"/d/a&immutable=0/x.db", false, "file:///d/a%26immutable%3D0/x.db?mode=ro"},
      {"//host/x.db", false, "file:////host/x.db?mode=ro"},
      {"rel/x-y_z~.db", false, "file:rel/x-y_z~.db?mode=ro"},
  };
  for (const Case& c : cases) EXPECT_EQ(readonly_uri(c.path, c.immutable), c.uri);
  EXPECT_THROW(readonly_uri("", false), ValueError);
}

TEST_F(SqliteTest, ReadonlyOpenReadsOddDirectoryNamesAndRefusesWrites) {
  // Each URI-special character in this name would, if unencoded, cut the path short or add
  // parameters, and the opens below would then miss the file.
  fs::path odd = dir_ / "repo?mode=rwc #1 100% caf\xc3\xa9";
  fs::create_directory(odd);
  fs::path file = odd / "index.db";
  {
    Database db = Database::open(file);
    db.exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('stored');");
  }
  for (bool immutable : {false, true}) {
    Database db = Database::open_readonly(file, immutable);
    Statement read = db.prepare("SELECT v FROM t");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.column_text(0), "stored");
    testkit::expect_error<DatabaseError>(
        [&] { db.exec("INSERT INTO t VALUES ('written')"); },
        [&](const DatabaseError& e) {
          EXPECT_EQ(e.code(), SQLITE_READONLY) << e.what();
          EXPECT_EQ(std::string(e.what()),
                    file.string() + ": attempt to write a readonly database");
        });
  }
  // Nothing was created next to the odd directory, and a missing file is
  // not created by a read-only open; SQLite's refusal names the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  // Three opens of odd/missing.db must fail: read-only, read-write without the create flag, and a
  // default open that swaps in odd/no/dir.db, whose directory does not exist. Every message
  // therefore starts with odd followed by a slash.
  for (const auto& open : std::vector<std::function<Database(const fs::path&)>>{
           [](const fs::path& path) { return Database::open_readonly(path, false); },
           [](const fs::path& path) { return Database::open(path, SQLITE_OPEN_READWRITE); },
           [](const fs::path& path) { return Database::open(path.parent_path() / "no/dir.db"); }}) {
    testkit::expect_error<DatabaseError>(
        [&] { open(odd / "missing.db"); },
        [&](const DatabaseError& e) {
          EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
          EXPECT_EQ(std::string(e.what()).rfind(odd.string() + "/", 0), 0u) << e.what();
          EXPECT_TRUE(std::string(e.what()).ends_with(": unable to open database file"))
              << e.what();
        });
  }
  EXPECT_FALSE(fs::exists(odd / "missing.db"));
}

// open takes its argument as a plain file name, so a URI-looking string asking for memory still
// creates a file of exactly that name. The working directory is switched to scratch so the
// relative name lands there.
TEST_F(SqliteTest, OpenTakesFileColonNamesAsFileNames) {
  fs::path previous = fs::current_path();
  fs::current_path(dir_);
  {
    Database db = Database::open("file:x.db?mode=memory");
    db.exec("CREATE TABLE t(v)");
  }
  fs::current_path(previous);
  EXPECT_TRUE(fs::exists(dir_ / "file:x.db?mode=memory"));
}

// Binds one value of each kind: an integer past 32 bits (2^40), a double, text with an embedded
// NUL that the "s" literal keeps, a blob, NULL from nullopt and from an empty optional, and an
// empty blob, which stays a blob rather than NULL.
TEST_F(SqliteTest, BindAndColumnRoundTrip) {
  Database db = Database::open(":memory:");
  db.exec("CREATE TABLE t(i, d, s, b, n, oi, os, e)");
  const std::string text = "a\0b\xc3\xa9"s;
  const std::string blob = "\0\xff\0"s;
  Statement insert = db.prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?);  ");
  insert.bind_all(std::int64_t{1} << 40, 2.5, text, Blob{blob}, std::nullopt, std::optional<int>(7),
                  std::optional<std::string>(), Blob{""});
  EXPECT_FALSE(insert.step());
  EXPECT_EQ(db.changes(), 1);
  EXPECT_EQ(db.last_insert_rowid(), 1);

  Statement select = db.prepare("SELECT i, d, s, b, n, oi, os, e FROM t");
  ASSERT_TRUE(select.step());
  ASSERT_EQ(select.column_count(), 8);
  EXPECT_EQ(select.column_name(2), "s");
  const int types[] = {SQLITE_INTEGER, SQLITE_FLOAT,   SQLITE_TEXT, SQLITE_BLOB,
                       SQLITE_NULL,    SQLITE_INTEGER, SQLITE_NULL, SQLITE_BLOB};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(select.column_type(i), types[i]) << i;
  EXPECT_EQ(select.column_int64(0), std::int64_t{1} << 40);
  EXPECT_EQ(select.column_double(1), 2.5);
  EXPECT_EQ(select.column_text(2), text);
  EXPECT_EQ(select.column_blob(3), blob);
  EXPECT_TRUE(select.column_is_null(4));
  EXPECT_EQ(select.column_text(4), "");
  EXPECT_EQ(select.column_int64(5), 7);
  EXPECT_TRUE(select.column_is_null(6));
  EXPECT_FALSE(select.column_is_null(7));
  EXPECT_EQ(select.column_blob(7), "");
  EXPECT_FALSE(select.step());
}

// reset lets a statement that has already run to completion run again; INTEGER PRIMARY KEY makes
// the three rowids 1, 2 and 3.
TEST_F(SqliteTest, StatementsRunAgainAfterReset) {
  Database db = Database::open(":memory:");
  db.exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)");
  Statement insert = db.prepare("INSERT INTO t(v) VALUES (?)");
  for (const char* v : {"a", "b", "c"}) {
    insert.reset();
    insert.bind_text(1, v);
    insert.step();
  }
  EXPECT_EQ(db.last_insert_rowid(), 3);
  EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 3);
}

// prepare accepts exactly one statement: two statements or only blanks throw ValueError. The final
// count of 1 shows that neither the rejected DELETE nor the failed duplicate changed the table.
TEST_F(SqliteTest, FailuresCarrySqliteCodeAndMessage) {
  Database db = Database::open(":memory:");
  db.exec("CREATE TABLE t(k TEXT UNIQUE)");
  testkit::expect_error<DatabaseError>([&] { db.prepare("SELECT * FROM missing"); },
                                       [&](const DatabaseError& e) {
                                         EXPECT_STREQ(e.what(), "no such table: missing");
                                         EXPECT_EQ(e.code(), SQLITE_ERROR);
                                         EXPECT_STREQ(e.kind(), "DatabaseError");
                                       });
  db.exec("INSERT INTO t VALUES ('x')");
  Statement duplicate = db.prepare("INSERT INTO t VALUES (?)");
  duplicate.bind_text(1, "x");
  testkit::expect_error<DatabaseError>([&] { duplicate.step(); },
                                       [&](const DatabaseError& e) {
                                         EXPECT_STREQ(e.what(), "UNIQUE constraint failed: t.k");
                                         EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
                                         EXPECT_EQ(e.extended_code(), SQLITE_CONSTRAINT_UNIQUE);
                                       });
  EXPECT_THROW(db.exec("NOT SQL"), DatabaseError);
  EXPECT_THROW(db.prepare("SELECT 1; DELETE FROM t"), ValueError);
  EXPECT_THROW(db.prepare("  "), ValueError);
  EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 1);
}

// SQLite's own message for a full disk names no file.
TEST_F(SqliteTest, AFullDiskNamesTheDatabase) {
  // Capping the file at three pages leaves no room for a 100000-byte blob, so the insert fails
  // with SQLITE_FULL and the message gains the canonical path, with symlinks resolved.
  const fs::path path = dir_ / "full.db";
  Database db = Database::open(path);
  db.exec("CREATE TABLE t(v BLOB)");
  db.exec("PRAGMA max_page_count = 3");
  testkit::expect_error<DatabaseError>(
      [&] { db.exec("INSERT INTO t VALUES (zeroblob(100000))"); },
      [&](const DatabaseError& e) {
        EXPECT_EQ(e.code(), SQLITE_FULL);
        EXPECT_EQ(std::string(e.what()),
                  fs::canonical(path).string() + ": the disk is full (database or disk is full)");
      });
}

// A Transaction destroyed without commit rolls back, here while unwinding from the throw.
// Autocommit being on again shows that nothing stayed open.
TEST_F(SqliteTest, TransactionCommitsOrRollsBack) {
  Database db = Database::open(dir_ / "t.db");
  db.exec("CREATE TABLE t(v)");
  try {
    Transaction tx(db);
    db.exec("INSERT INTO t VALUES (1)");
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 0);
  EXPECT_TRUE(sqlite3_get_autocommit(db.raw()));

  {
    Transaction tx(db);
    db.exec("INSERT INTO t VALUES (2)");
    tx.commit();
  }
  EXPECT_EQ(count(db, "SELECT count(*) FROM t"), 1);

  // An immediate transaction holds the write lock from its start.
  Transaction writer(db, Transaction::Mode::immediate);
  // A second connection to the same file, which an in-memory database could not provide. Its
  // immediate begin fails with SQLITE_BUSY while writer holds the lock.
  Database other = Database::open(dir_ / "t.db");
  testkit::expect_error<DatabaseError>(
      [&] { Transaction blocked(other, Transaction::Mode::immediate); },
      [&](const DatabaseError& e) {
        EXPECT_EQ(e.code(), SQLITE_BUSY);
        EXPECT_STREQ(e.what(), "database is locked");
      });
}

// select_of(n) writes n placeholders; for example, n = 3 gives "IN (?,?,?)". A query with exactly
// the limit prepares, and one more is refused.
TEST_F(SqliteTest, MaxVariablesIsTheConnectionsLimit) {
  Database db = Database::open(":memory:");
  int limit = sqlite_max_variables(db);
  ASSERT_GE(limit, 999);
  auto select_of = [](int n) {
    std::string sql = "SELECT 1 WHERE 1 IN (?";
    for (int i = 1; i < n; ++i) sql += ",?";
    return sql + ")";
  };
  EXPECT_NO_THROW(db.prepare(select_of(limit)));
  EXPECT_THROW(db.prepare(select_of(limit + 1)), DatabaseError);
}

TEST_F(SqliteTest, CloseIsExplicitAndIdempotent) {
  Database db = Database::open(dir_ / "c.db");
  Statement pending = db.prepare("SELECT 1");
  db.close();  // the statement is still alive; the connection ends with it
  EXPECT_FALSE(db.is_open());
  db.close();
}

}  // namespace
}  // namespace dravik::sqlite
