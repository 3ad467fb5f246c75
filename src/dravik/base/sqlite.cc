/*
 * Wraps the SQLite C API in owning types: Database holds a connection, Statement a prepared
 * statement, and Transaction an open BEGIN that it rolls back on destruction unless committed. Any
 * failing library call is turned into a thrown DatabaseError built by error_of() from the
 * connection's last error and extended result code, so callers never check return codes.
 * Statements come from Database::prepare() and refer to their connection for errors. The helpers
 * open shared databases: writers apply a schema under an immediate transaction, and readers use a
 * percent-encoded read-only URI, recovering from a hot journal left by a killed writer.
 */
#include "dravik/base/sqlite.h"

#include <new>
#include <utility>

namespace dravik::sqlite {
namespace {

// Yields an empty string when the library gives no file name for the main database.
std::string file_of(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  return file == nullptr ? "" : file;
}

// The error of `db`'s last call. SQLite's own messages for a full disk, a
// file it cannot open or create and a file it may not write name no file;
// those name the database here (`file`, else the connection's).
DatabaseError error_of(sqlite3* db, std::string message, std::string file = {}) {
  const int code = sqlite3_extended_errcode(db);
  // The low byte of an extended code is its primary code, so extended codes such as
  // SQLITE_READONLY_ROLLBACK take the same path as SQLITE_READONLY. A full disk on "x.db" reads
  // "x.db: the disk is full (...)" with the library's message inside.
  const int primary = code & 0xff;
  if (primary == SQLITE_FULL || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) {
    if (file.empty()) file = file_of(db);
    const std::string named = file.empty() ? std::string() : file + ": ";
    message =
        primary == SQLITE_FULL ? named + "the disk is full (" + message + ")" : named + message;
  }
  return DatabaseError(code, message);
}

// Message and code are read straight away, before another call on the connection can replace them.
[[noreturn]] void fail_on(sqlite3* db) { throw error_of(db, sqlite3_errmsg(db)); }

// These are the URI unreserved characters plus '/', kept literal as the path separator. Every
// other byte, non-ASCII bytes included, is percent-encoded by readonly_uri().
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

// Only whitespace and semicolons may follow the first statement: "SELECT 1;  " passes, "SELECT 1;
// SELECT 2" does not.
bool only_separators(std::string_view rest) {
  return rest.find_first_not_of(" \t\r\n\f\v;") == std::string_view::npos;
}

}  // namespace

// --- Statement ---------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

// The statement already held is finalized before taking the other's. The self-check keeps a
// self-move from finalizing the statement it would keep.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::fail() const { fail_on(sqlite3_db_handle(stmt_)); }

void Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail();
}

void Statement::bind_int64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail();
}

void Statement::bind_double(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail();
}

void Statement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes the library copy the text, so `text` may go away as soon as this
  // returns.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    fail();
  }
}

// With SQLITE_STATIC the library keeps only the pointer, so the caller must keep the text alive
// and unchanged until the parameter is rebound or the statement finalized.
void Statement::bind_text_uncopied(int index, std::string_view text) {
  // A null data pointer would bind NULL instead of an empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  if (sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8) !=
      SQLITE_OK) {
    fail();
  }
}

void Statement::bind_blob(int index, std::string_view bytes) {
  // A null data pointer would bind NULL instead of an empty blob.
  const char* data = bytes.data() != nullptr ? bytes.data() : "";
  if (sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    fail();
  }
}

// Returns true for each row and false once the statement is done. fail() never returns, so every
// other code throws.
bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail();
}

void Statement::reset() {
  // The result repeats the last step()'s failure, which was reported then.
  sqlite3_reset(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

// The code treats a null name as the library failing to allocate.
std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  if (name == nullptr) throw std::bad_alloc();
  return name;
}

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

bool Statement::column_is_null(int index) const { return column_type(index) == SQLITE_NULL; }

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

// The text is fetched before its byte count. A null pointer is either a NULL value, which gives an
// empty string, or an allocation failure, which throws.
std::string Statement::column_text(int index) const {
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  if (text == nullptr) {
    if (column_type(index) != SQLITE_NULL) fail();  // out of memory
    return {};
  }
  return std::string(text, static_cast<size_t>(size));
}

// The library returns a null pointer for a zero-length blob too, so it and NULL both give an empty
// string.
std::string Statement::column_blob(int index) const {
  auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  int size = sqlite3_column_bytes(stmt_, index);
  if (bytes == nullptr) return {};  // NULL or a zero-length blob
  return std::string(bytes, static_cast<size_t>(size));
}

// --- Database ----------------------------------------------------------------

Database Database::open_name(const std::string& name, int flags,
                             const std::filesystem::path& path) {
  // A failed open still usually returns a handle carrying the error; only a null handle means
  // allocation failed. The error is built from that handle before it is closed, and names `path`
  // rather than the URI.
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (db == nullptr) throw std::bad_alloc();
    DatabaseError error = error_of(db, sqlite3_errmsg(db), path.string());
    sqlite3_close_v2(db);
    throw error;
  }
  // Extended codes are what let callers test e.extended_code() against values such as
  // SQLITE_READONLY_ROLLBACK.
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

// SQLITE_OPEN_URI is always cleared here, and "file:x.db" is opened as "./file:x.db".
Database Database::open(const std::filesystem::path& path, int flags) {
  std::string name = path.string();
  // The library may treat names beginning "file:" as URIs even without
  // SQLITE_OPEN_URI; "./" keeps a relative file name a file name.
  if (name.starts_with("file:")) name = "./" + name;
  return open_name(name, flags & ~SQLITE_OPEN_URI, path);
}

Database Database::open_readonly(const std::filesystem::path& path, bool immutable) {
  return open_name(readonly_uri(path, immutable), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, path);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() { sqlite3_close_v2(db_); }

// sqlite3_exec runs every statement in `sql`. The library's message is preferred over the generic
// text for `rc`, and it is freed before the throw.
void Database::exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return;
  std::string text = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  throw error_of(db_, text);
}

// The length is passed, so `sql` need not be NUL-terminated. `statement` takes ownership before
// the checks so that a ValueError still finalizes it. Empty or comment-only SQL prepares no
// statement, and `tail` marks where the first statement ended.
Statement Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) fail_on(db_);
  Statement statement(stmt);
  if (stmt == nullptr) throw ValueError("no SQL statement to prepare");
  if (!only_separators(sql.substr(static_cast<size_t>(tail - sql.data())))) {
    throw ValueError("You can only execute one statement at a time.");
  }
  return statement;
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

void Database::busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) fail_on(db_);
}

std::filesystem::path Database::file() const { return file_of(db_); }

// When closing fails, db_ is kept and the error thrown; a later close() or the destructor tries
// again.
void Database::close() {
  if (db_ == nullptr) return;
  if (sqlite3_close_v2(db_) != SQLITE_OK) fail_on(db_);
  db_ = nullptr;
}

// --- Transaction -------------------------------------------------------------

Transaction::Transaction(Database& db, Mode mode) : db_(db) {
  // BEGIN IMMEDIATE takes the write lock at once, so waiting for another writer happens here under
  // the busy timeout rather than at the first write.
  db_.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

// done_ is set only after COMMIT succeeds, so a failed commit still leaves the rollback to the
// destructor.
void Transaction::commit() {
  db_.exec("COMMIT");
  done_ = true;
}

// A nonzero autocommit flag means no transaction is open any more. ROLLBACK errors are ignored
// because a destructor must not throw.
Transaction::~Transaction() {
  // A failed statement may already have ended the transaction.
  if (done_ || !db_.is_open() || sqlite3_get_autocommit(db_.raw())) return;
  sqlite3_exec(db_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// --- helpers -----------------------------------------------------------------

bool has_table(Database& db, std::string_view name) {
  Statement stmt = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  stmt.bind_text(1, name);
  return stmt.step();
}

std::string readonly_uri(const std::filesystem::path& path, bool immutable) {
  const std::string& name = path.native();
  if (name.empty()) throw ValueError("empty database path");
  static constexpr char kHex[] = "0123456789ABCDEF";
  // An absolute path gets an empty authority ("file:///..."), so a path
  // beginning "//" is never read as a host name.
  std::string uri = path.is_absolute() ? "file://" : "file:";
  for (unsigned char c : name) {
    if (is_unreserved(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      // High nibble first, then low: a space (0x20) becomes "%20".
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0f];
    }
  }
  uri += immutable ? "?mode=ro&immutable=1" : "?mode=ro";
  return uri;
}

// The busy timeout is set before the immediate transaction, so concurrent openers wait for each
// other rather than fail. Each open runs `schema` again under that one write lock.
Database open_shared_store(const std::filesystem::path& path, const char* schema,
                           int busy_timeout_ms) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  Database db = Database::open(path);
  db.busy_timeout(busy_timeout_ms);
  Transaction transaction(db, Transaction::Mode::immediate);
  db.exec(schema);
  transaction.commit();
  return db;
}

// A read-only connection cannot roll back a hot journal left by a killed writer and fails with
// SQLITE_READONLY_ROLLBACK. A read-write connection then opens briefly so the library rolls the
// journal back on reading the header, and the read-only open is tried once more. Any other error
// is rethrown unchanged.
Database open_shared_readonly(const std::filesystem::path& path, int busy_timeout_ms) {
  auto open = [&] {
    Database db = Database::open_readonly(path, /*immutable=*/false);
    db.busy_timeout(busy_timeout_ms);
    // Reading the header takes the shared lock, which meets a hot journal.
    db.exec("PRAGMA schema_version");
    return db;
  };
  try {
    return open();
  } catch (const DatabaseError& e) {
    if (e.extended_code() != SQLITE_READONLY_ROLLBACK) throw;
  }
  try {
    Database writer = Database::open(path, SQLITE_OPEN_READWRITE);
    writer.busy_timeout(busy_timeout_ms);
    writer.exec("PRAGMA schema_version");
  } catch (const DatabaseError& e) {
    throw DatabaseError(e.extended_code(),
                        path.string() +
                            ": a writer was killed inside a transaction, and rolling it back "
                            "needs write access to the file and its folder (" +
                            e.what() + ")");
  }
  return open();
}

int sqlite_max_variables(const Database& db) {
  // A negative new value only queries the current limit without changing it.
  return sqlite3_limit(db.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

}  // namespace dravik::sqlite
