// RAII handles over SQLite connections and prepared statements.
//
// Every failed SQLite call throws DatabaseError with SQLite's result code and
// its own message. SQL text passed to exec() and prepare() is built only
// from constants; every value from outside goes in through bind parameters.
//
// A Database owns its connection; a Statement owns its prepared statement
// and must be destroyed before the Database it came from is closed for the
// connection to be released (SQLite keeps it alive until then). Handles are
// move-only and used by one thread at a time. Write transactions are opened
// explicitly, with a Transaction guard: no statement opens one implicitly.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "dravik/base/error.h"

namespace dravik::sqlite {

// A failed SQLite call. what() is the message SQLite gives
// (sqlite3_errmsg), for example "no such table: t" or "database is locked";
// for a full disk, "<database file>: the disk is full (database or disk is
// full)", and for a file SQLite cannot open or create or may not write,
// "<database file>: " before its message ("unable to open database file",
// "attempt to write a readonly database").
class DatabaseError : public Error {
 public:
  DatabaseError(int extended_code, const std::string& message)
      : Error(message), extended_code_(extended_code) {}
  const char* kind() const noexcept override { return "DatabaseError"; }
  // The primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...).
  int code() const noexcept { return extended_code_ & 0xff; }
  int extended_code() const noexcept { return extended_code_; }

 private:
  int extended_code_;
};

// A blob parameter for Statement::bind_all (text is bound from strings).
struct Blob {
  std::string_view bytes;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1. Text and blobs are copied, so the
  // arguments need not outlive the call; embedded NUL bytes are kept.
  void bind_null(int index);
  void bind_int64(int index, std::int64_t value);
  void bind_double(int index, double value);
  void bind_text(int index, std::string_view text);
  void bind_blob(int index, std::string_view bytes);
  // Binds `text` without copying it, for rows written by the million.
  // REQUIRES: the bytes stay valid and unchanged until the parameter is bound
  // again or the statement is destroyed.
  void bind_text_uncopied(int index, std::string_view text);

  // Binds the arguments to parameters 1, 2, ... in order: integers (and
  // bool) as int64, floating-point numbers as double, strings as text, Blob
  // as blob, std::nullopt as NULL and a std::optional as NULL or its value.
  template <class... Args>
  void bind_all(const Args&... args) {
    int index = 0;
    (bind_value(++index, args), ...);
  }

  // Runs the statement to its next row: true when a row is available.
  bool step();
  // Makes the statement ready to run again; bindings are kept.
  void reset();

  // Columns of the current row, numbered from 0. REQUIRES: step() returned
  // true. NULL reads as 0, 0.0 or an empty string.
  int column_count() const;
  std::string column_name(int index) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int index) const;
  bool column_is_null(int index) const;
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;
  std::string column_blob(int index) const;

  sqlite3_stmt* raw() const noexcept { return stmt_; }

 private:
  friend class Database;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}

  void bind_value(int index, std::nullopt_t) { bind_null(index); }
  void bind_value(int index, const Blob& blob) { bind_blob(index, blob.bytes); }
  void bind_value(int index, std::string_view text) { bind_text(index, text); }
  void bind_value(int index, const std::string& text) { bind_text(index, text); }
  void bind_value(int index, const char* text) { bind_text(index, text); }
  template <class T>
  void bind_value(int index, const std::optional<T>& value) {
    if (value) {
      bind_value(index, *value);
    } else {
      bind_null(index);
    }
  }
  template <class T>
  requires std::is_arithmetic_v<T>
  void bind_value(int index, T value) {
    if constexpr (std::is_floating_point_v<T>) {
      bind_double(index, value);
    } else {
      bind_int64(index, static_cast<std::int64_t>(value));
    }
  }
  [[noreturn]] void fail() const;

  sqlite3_stmt* stmt_;
};

class Database {
 public:
  // Opens (by default creating) the database file at `path`. A path is
  // always taken as a file name, never as a "file:" URI.
  static Database open(const std::filesystem::path& path,
                       int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Opens `path` read-only through readonly_uri(path, immutable). With
  // `immutable` SQLite also skips locking and change detection: use it only
  // for files nobody writes any more.
  static Database open_readonly(const std::filesystem::path& path, bool immutable);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs a constant script of any number of statements.
  void exec(const char* sql);
  // Compiles exactly one statement (a trailing ";" and white space allowed;
  // ValueError for empty text or further statements).
  Statement prepare(std::string_view sql);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // How long a statement waits for another connection's lock before failing
  // with SQLITE_BUSY.
  void busy_timeout(int milliseconds);

  // Closes the connection; later calls on this handle are errors. Closing
  // twice is harmless.
  void close();
  bool is_open() const noexcept { return db_ != nullptr; }
  sqlite3* raw() const noexcept { return db_; }
  // The file of the main database; empty for one in memory.
  std::filesystem::path file() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  // Opens the SQLite file name `name`; a failure names `path`.
  static Database open_name(const std::string& name, int flags, const std::filesystem::path& path);

  sqlite3* db_;
};

// An explicit transaction: begun by the constructor, ended by commit(), or
// rolled back by the destructor when commit() was not reached (for example
// because an exception is unwinding). The destructor never throws.
class Transaction {
 public:
  enum class Mode { deferred, immediate };

  // REQUIRES: no transaction is open on `db`; `db` outlives the guard.
  explicit Transaction(Database& db, Mode mode = Mode::deferred);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // REQUIRES: called at most once.
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

// True when the main schema of `db` has a table (not a view or index, and
// not a temporary or attached table) named exactly `name` (letter case
// included). Only reads; database errors propagate.
bool has_table(Database& db, std::string_view name);

// The "file:" URI that opens `path` read-only: "?mode=ro", plus
// "&immutable=1" when `immutable`. Every byte of the path outside
// [A-Za-z0-9-._~/] is percent-encoded, so no character of a directory name
// ("?", "#", "%", a blank, non-ASCII) can change or drop the parameters.
std::string readonly_uri(const std::filesystem::path& path, bool immutable);

// Opens a database file that several processes write, creating it and its
// directory when missing: statements wait up to `busy_timeout_ms` for other
// writers, and the constant `schema` script (CREATE ... IF NOT EXISTS) runs
// in one immediate transaction.
Database open_shared_store(const std::filesystem::path& path, const char* schema,
                           int busy_timeout_ms);

// Opens `path`, a database file that other processes write, read-only
// (readonly_uri, not immutable), with statements waiting up to
// `busy_timeout_ms` for writers. A writer killed inside a transaction leaves
// a hot journal, which a read-only connection cannot roll back: every read
// would fail with "attempt to write a readonly database" until a writer came
// by. So when the file has one, it is rolled back here first, through a
// short read-write connection that does it under SQLite's own locks (a
// reader without write access to the file gets the original error, with
// the file named). Throws DatabaseError as open_readonly() does.
Database open_shared_readonly(const std::filesystem::path& path, int busy_timeout_ms);

// The most parameters one statement of `db` may hold
// (SQLITE_LIMIT_VARIABLE_NUMBER); long IN lists are bound in chunks of it.
int sqlite_max_variables(const Database& db);

}  // namespace dravik::sqlite
