/*
 * Writes and reads a vector table directory. A writer first puts the vectors in one raw float32
 * matrix file named after a random generation. It then writes rows.db, a SQLite file holding a
 * description of that matrix (dimension, row count, per-row norms, checksum, commit, precision)
 * and one metadata row per vector, and finally a JSON summary. Each file is flushed, and then the
 * directory. TableReader::open() finds rows.db, reads its description, maps and checks the matrix
 * it names, and keeps the mapping for the process. Later reads fetch rows by position and report
 * SQLite failures as DamagedTableError.
 */
#include "dravik/semantic/runtime/table_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>

#include "dravik/base/error.h"
#include "dravik/base/json.h"
#include "dravik/base/text.h"
#include "dravik/base/uuid.h"
#include "dravik/embeddings/hub_cache.h"
#include "dravik/semantic/runtime/cosine_search.h"
#include "dravik/semantic/runtime/damaged_table.h"
#include "dravik/semantic/runtime/matrix_check.h"
#include "dravik/semantic/table_summary.h"
#include "dravik/symbols/test_paths.h"

namespace dravik::semantic {
namespace {

namespace fs = std::filesystem;

// The SQLite file's name inside every table directory.
constexpr const char* ROWS_FILE = "rows.db";

// The code words of the tables read last, by generation, newest first.
std::mutex code_words_mutex;
// Shared by all readers in the process, hence the mutex; trimmed to CODE_WORD_TABLES entries.
std::list<std::pair<std::string, std::shared_ptr<const WordIndex>>> kept_code_words;

// There is no vector column: a row's vector is the matrix row at its position, and vector_table
// holds one row describing the matrix.
constexpr const char* SCHEMA = R"(
CREATE TABLE vector_table (
  generation TEXT NOT NULL,
  dim INTEGER NOT NULL,
  row_count INTEGER NOT NULL,
  norms BLOB NOT NULL,
  checksum TEXT NOT NULL,
  commit_sha TEXT NOT NULL,
  precision TEXT NOT NULL
);
CREATE TABLE rows (
  position INTEGER PRIMARY KEY,
  chunk_id TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  file_hash TEXT NOT NULL,
  file_path TEXT NOT NULL,
  start_line INTEGER NOT NULL,
  end_line INTEGER NOT NULL,
  symbol_name TEXT NOT NULL,
  language TEXT NOT NULL,
  content TEXT NOT NULL,
  model_name TEXT NOT NULL,
  model_revision TEXT NOT NULL,
  query_prefix TEXT NOT NULL,
  doc_prefix TEXT NOT NULL,
  content_format INTEGER NOT NULL
);
)";

// The fourteen stored columns, in the order row_at() reads them.
constexpr const char* ROW_COLUMNS =
    "position, chunk_id, content_hash, file_hash, file_path, start_line, end_line, symbol_name, "
    "language, content, model_name, model_revision, query_prefix, doc_prefix, content_format";

// rows.db records the generation that names its matrix file, so a rows.db is read only with the
// matrix written beside it.
std::string matrix_name(const std::string& generation) { return "vectors-" + generation + ".f32"; }

// Owns one descriptor: the destructor closes it and ignores the result, while close() reports a
// failure.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting a failed close (a lost write) as an OsError.
  void close(const fs::path& path) {
    // Marked closed before closing, so the destructor never closes it a second time, even when
    // this throws.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw os_error(errno, "cannot write " + path.string());
  }

 private:
  int fd_;
};

// write() may write fewer bytes than asked; the loop resumes where it stopped until all are out,
// retrying on EINTR.
void write_all(int fd, const char* bytes, std::size_t size, const fs::path& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno, "cannot write " + path.string());
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void fsync_path(const fs::path& path, int flags) {
  // A failed open and a failed flush both throw with the errno of the call that failed.
  Fd fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0)
    throw os_error(errno, "cannot flush " + path.string());
}

// The writer's preconditions: at least one row, a non-empty first vector, the same length and
// precision in every row, and only finite values. Messages count rows from 1.
void check_rows(const std::vector<VectorRow>& rows) {
  if (rows.empty()) throw ValueError("a vector table needs at least one row");
  const std::size_t dim = rows.front().vector.size();
  if (dim == 0) throw ValueError("row 1 of the vector table has an empty vector");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Row 0 sets the length, so only later rows are compared with it.
    if (i > 0 && rows[i].vector.size() != dim) {
      throw ValueError("row " + std::to_string(i + 1) + " of the vector table has a vector of " +
                       std::to_string(rows[i].vector.size()) + " dimensions where row 1 has " +
                       std::to_string(dim));
    }
    if (!all_finite(rows[i].vector)) {
      throw ValueError("row " + std::to_string(i + 1) +
                       " of the vector table has a vector with values that are not finite");
    }
    if (rows[i].precision != rows.front().precision) {
      throw ValueError("row " + std::to_string(i + 1) +
                       " of the vector table was encoded at another precision than row 1");
    }
  }
}

// What the matrix file's readers check it against.
struct MatrixFacts {
  // One Euclidean norm per row, in row order; readers pass them to nearest_rows().
  std::vector<float> norms;  // per row
  // Covers the matrix bytes in the order they are written.
  std::string checksum;
};

// O_EXCL: it never overwrites an existing file. Rows are concatenated with no header, so row i
// starts at byte i × dim × sizeof(float); three rows of 4 four-byte floats make a 48-byte file.
MatrixFacts write_matrix(const fs::path& path, const std::vector<VectorRow>& rows) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw os_error(errno, "cannot create " + path.string());
  MatrixFacts facts;
  facts.norms.reserve(rows.size());
  MatrixChecksum checksum;
  std::vector<char> buffer;
  // The buffer goes out at 1 MiB (1 << 20 bytes); with rows of 768 four-byte floats (3072 bytes),
  // that happens after 342 rows.
  constexpr std::size_t FLUSH_AT = 1 << 20;
  auto flush = [&] {
    // The checksum sees exactly the bytes written, in the same order.
    checksum.update({buffer.data(), buffer.size()});
    write_all(fd.get(), buffer.data(), buffer.size(), path);
    buffer.clear();
  };
  for (const auto& row : rows) {
    const auto* bytes = reinterpret_cast<const char*>(row.vector.data());
    buffer.insert(buffer.end(), bytes, bytes + row.vector.size() * sizeof(float));
    if (buffer.size() >= FLUSH_AT) flush();
    facts.norms.push_back(euclidean_norm(row.vector));
  }
  // Writes the remainder, which is empty when the last row filled the buffer exactly.
  flush();
  // Flushed before close, so the matrix is durable before rows.db records its checksum.
  if (::fsync(fd.get()) != 0) throw os_error(errno, "cannot flush " + path.string());
  fd.close(path);
  facts.checksum = checksum.value();
  return facts;
}

void write_rows_db(const fs::path& path, const std::string& generation, const std::string& commit,
                   const std::vector<VectorRow>& rows, const MatrixFacts& matrix) {
  auto db = sqlite::Database::open(path);
  // The file is new and renamed into place only once complete, so it needs
  // no journal; it is flushed explicitly after closing.
  db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
  db.exec(SCHEMA);
  {
    // All inserts go in one transaction; commit() writes them together.
    sqlite::Transaction tx(db);
    auto meta = db.prepare(
        "INSERT INTO vector_table (generation, dim, row_count, norms, checksum, commit_sha, "
        "precision) VALUES (?, ?, ?, ?, ?, ?, ?)");
    const std::vector<float>& norms = matrix.norms;
    // dim and precision come from row 1 only, because check_rows() has made every row agree. The
    // norms go in as raw float bytes, rows × sizeof(float) long, which is the size
    // read_description() checks.
    meta.bind_all(
        generation, rows.front().vector.size(), rows.size(),
        sqlite::Blob{{reinterpret_cast<const char*>(norms.data()), norms.size() * sizeof(float)}},
        matrix.checksum, commit, rows.front().precision);
    meta.step();
    auto insert = db.prepare(std::string("INSERT INTO rows (") + ROW_COLUMNS +
                             ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const VectorRow& r = rows[i];
      // Reset before rebinding, so one prepared statement serves every row.
      insert.reset();
      // position is the row's index i, the matrix row that holds its vector.
      insert.bind_all(i, r.chunk_id, r.content_hash, r.file_hash, r.file_path, r.start_line,
                      r.end_line, r.symbol_name, r.language, r.content, r.model_name,
                      r.model_revision, r.query_prefix, r.doc_prefix, r.content_format);
      insert.step();
    }
    // A search reads the chunks of the files its line hits lie in.
    db.exec("CREATE INDEX rows_by_file ON rows (file_path)");
    tx.commit();
  }
  // Closed first, so SQLite has written everything to the file; with synchronous off, SQLite does
  // not flush it itself.
  db.close();
  fsync_path(path, O_RDONLY);
}

// True when `dir` still names the directory open as `dir_fd`. While the
// descriptor is held, that directory's inode cannot pass to another one, so
// a replaced table is never mistaken for the one opened.
bool still_at(int dir_fd, const fs::path& dir) {
  struct stat held {};
  struct stat named {};
  // A failed stat on either side counts as a different directory.
  if (::fstat(dir_fd, &held) != 0 || ::stat(dir.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Appends the identity, size and times of the file `st` describes.
void append_stamp(std::string& stamp, const struct stat& st) {
  for (long long value :
       {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
        static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
        static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
        static_cast<long long>(st.st_ctim.tv_nsec)}) {
    // Each number is followed by a space, so adjacent numbers stay separate.
    stamp += std::to_string(value) + " ";
  }
}

// The stamp of the table's files in `dir_fd` (kept_tables.h,
// matrix_check.h): rows.db's and the matrix file's identity, size and times,
// and the change counter in SQLite's header (which an edit moves even within
// one tick of the file clock); "" when they cannot be read.
std::string table_stamp(int dir_fd, const std::string& matrix_file) {
  // Opened through dir_fd, so both files are looked up in the directory held open.
  Fd rows(::openat(dir_fd, ROWS_FILE, O_RDONLY | O_CLOEXEC));
  struct stat rows_stat {};
  struct stat matrix_stat {};
  unsigned char counter[4] = {};
  // Reads four bytes at offset 24 of rows.db; any failed step returns an empty stamp.
  if (rows.get() < 0 || ::fstat(rows.get(), &rows_stat) != 0 ||
      ::pread(rows.get(), counter, sizeof counter, 24) != sizeof counter ||
      ::fstatat(dir_fd, matrix_file.c_str(), &matrix_stat, 0) != 0) {
    return "";
  }
  std::string stamp;
  append_stamp(stamp, rows_stat);
  append_stamp(stamp, matrix_stat);
  for (unsigned char byte : counter) stamp += std::to_string(byte) + " ";
  return stamp;
}

// rows.db of the table kept for `dir` (`kept`), when the files in `dir_fd`
// are still as they were kept and rows.db at `dir` is theirs; nullopt
// otherwise.
std::optional<sqlite::Database> reopen_kept(int dir_fd, const fs::path& dir,
                                            const MappedTable& kept) {
  // The stamps differ when either file was replaced or changed; the kept mapping is then stale,
  // and open() reads the table afresh.
  if (table_stamp(dir_fd, matrix_name(kept.generation)) != kept.stamp) return std::nullopt;
  try {
    auto db = sqlite::Database::open_readonly(dir / ROWS_FILE, /*immutable=*/true);
    {
      auto generation = db.prepare("SELECT generation FROM vector_table");
      // The generation is checked too, so the rows.db at the path must belong to the kept matrix.
      if (!generation.step() || generation.column_text(0) != kept.generation) return std::nullopt;
    }
    return db;
  } catch (const sqlite::DatabaseError&) {
    // A SQLite failure here falls back to a full open rather than a damage report.
    return std::nullopt;
  }
}

// Runs `read` on rows.db: the file is written once and never changed, so any
// failure to read it means it is damaged.
template <class Read>
auto reading_rows_db(const fs::path& dir, Read&& read) {
  // Only sqlite::DatabaseError is converted; DamagedTableError and other exceptions from read pass
  // through unchanged.
  try {
    return read();
  } catch (const sqlite::DatabaseError& e) {
    throw DamagedTableError(dir, std::string("its rows.db cannot be read (") + e.what() + ")");
  }
}

// The one row of `vector_table`. Tables written before checksums (commits,
// precisions) were recorded have no checksum (commit_sha, precision) column.
struct TableDescription {
  std::string generation;
  std::int64_t dim = 0;
  std::int64_t rows = 0;
  std::vector<float> norms;
  // Absent for tables without the column; the matrix check then receives nullopt.
  std::optional<std::string> checksum;
  std::optional<std::string> commit;
  // Empty when the column is absent.
  std::string precision;
};

TableDescription read_description(sqlite::Database& db, const fs::path& dir) {
  return reading_rows_db(dir, [&] {
    // SELECT * with columns found by name, so older tables lacking checksum, commit_sha or
    // precision still read.
    auto meta = db.prepare("SELECT * FROM vector_table");
    // A description table with no row means the file is damaged.
    if (!meta.step()) throw DamagedTableError(dir, "its rows.db holds no table description");
    std::map<std::string, int> columns;
    for (int i = 0; i < meta.column_count(); ++i) columns[meta.column_name(i)] = i;
    auto column = [&](const char* name) {
      auto found = columns.find(name);
      if (found == columns.end()) {
        throw DamagedTableError(dir, std::string("its table description has no ") + name);
      }
      return found->second;
    };
    TableDescription d;
    d.generation = meta.column_text(column("generation"));
    d.dim = meta.column_int64(column("dim"));
    d.rows = meta.column_int64(column("row_count"));
    const std::string blob = meta.column_blob(column("norms"));
    if (columns.contains("checksum")) d.checksum = meta.column_text(column("checksum"));
    if (columns.contains("commit_sha")) d.commit = meta.column_text(column("commit_sha"));
    // The writer stores "" for an unknown commit; it reads back as no commit.
    if (d.commit && d.commit->empty()) d.commit.reset();
    if (columns.contains("precision")) d.precision = meta.column_text(column("precision"));
    // A '/' in the generation would put the matrix file name into another directory, so it is
    // refused along with negative sizes.
    if (d.dim < 0 || d.rows < 0 || d.generation.find('/') != std::string::npos) {
      throw DamagedTableError(dir, "its rows.db describes an impossible matrix");
    }
    // The blob must hold one float per row: for 3 rows with 4-byte floats, 12 bytes.
    if (blob.size() != static_cast<std::size_t>(d.rows) * sizeof(float)) {
      throw DamagedTableError(dir, "its row norms do not match its row count");
    }
    d.norms.resize(static_cast<std::size_t>(d.rows));
    // Copied byte for byte; the blob length was just checked to fill norms exactly.
    std::memcpy(d.norms.data(), blob.data(), blob.size());
    return d;
  });
}

void write_summary(const fs::path& path, const TableSummary& summary) {
  // Created exclusively, written whole, flushed, then closed with any close error reported.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw os_error(errno, "cannot create " + path.string());
  const std::string text = json::dump(table_summary_json(summary));
  write_all(fd.get(), text.data(), text.size(), path);
  if (::fsync(fd.get()) != 0) throw os_error(errno, "cannot flush " + path.string());
  fd.close(path);
}

}  // namespace

void write_table_files(const fs::path& dir, const std::vector<VectorRow>& rows,
                       const std::string& commit, std::optional<std::int64_t> truncated,
                       std::optional<std::int64_t> expected_chunks) {
  // Rows are checked before anything is created, so bad rows leave no directory.
  check_rows(rows);
  // create_directory() returns false when the path already exists, because the table must go into
  // a fresh directory.
  if (!fs::create_directory(dir)) throw ValueError(dir.string() + " already exists");
  // A random generation names the matrix file, and rows.db records it.
  const std::string generation = uuid4_hex();
  // The matrix comes first because rows.db stores its norms and checksum.
  const MatrixFacts matrix = write_matrix(dir / matrix_name(generation), rows);
  write_rows_db(dir / ROWS_FILE, generation, commit, rows, matrix);
  const VectorRow& first = rows.front();
  // Summary fields: row count, truncated, the first row's model as name@revision, expected_chunks
  // and the hub cache directory.
  write_summary(dir / TABLE_SUMMARY_FILE, {static_cast<std::int64_t>(rows.size()), truncated,
                                           first.model_name + "@" + first.model_revision,
                                           expected_chunks, embeddings::hub_cache_dir().string()});
  // Flushes the directory itself, so its new entries are durable before the store swaps it in.
  fsync_path(dir, O_RDONLY | O_DIRECTORY);
}

std::optional<TableReader> TableReader::open(const fs::path& dir) {
  // rows.db and the matrix are found by two lookups; when the directory is
  // replaced in between, the matrix of the opened rows.db is not in the
  // directory held open, and the whole open starts again on the new table.
  // A real writer replaces a table once per indexing run; the bound only
  // keeps a reader from chasing a writer that never stops.
  constexpr int ATTEMPTS = 20;
  for (int attempt = 1;; ++attempt) {
    // Each attempt holds its own descriptor for the directory, closed when the attempt ends.
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() < 0) {
      // ENOENT means there is no table, and any kept mapping for the path is dropped; other errors
      // are reported as OS errors.
      if (errno != ENOENT) throw os_error(errno, "cannot open " + dir.string());
      forget_table(dir);
      return std::nullopt;
    }
    // A kept mapping whose files and generation still match is reused with a new rows.db
    // connection.
    if (std::shared_ptr<const MappedTable> kept = kept_table(dir)) {
      if (auto db = reopen_kept(dir_fd.get(), dir, *kept)) {
        return TableReader(dir, std::move(*db), std::move(kept));
      }
      // A stale kept mapping is dropped before the full open.
      forget_table(dir);
    }
    // A retry is allowed only while attempts remain and the path no longer names the directory
    // held open; on the twentieth attempt the damage is reported.
    auto replaced = [&] { return attempt < ATTEMPTS && !still_at(dir_fd.get(), dir); };
    const fs::path rows_path = dir / ROWS_FILE;
    struct stat rows_stat {};
    if (::fstatat(dir_fd.get(), ROWS_FILE, &rows_stat, 0) != 0) {
      if (replaced()) continue;
      throw DamagedTableError(dir, "it has no rows.db");
    }
    // A zero-byte rows.db cannot hold a description.
    if (rows_stat.st_size == 0) {
      if (replaced()) continue;
      throw DamagedTableError(dir, "its rows.db is empty");
    }
    std::optional<sqlite::Database> opened;
    std::optional<TableDescription> description;
    try {
      // Opened read-only as immutable, since the file is written once and never changed.
      opened = reading_rows_db(
          dir, [&] { return sqlite::Database::open_readonly(rows_path, /*immutable=*/true); });
      description = read_description(*opened, dir);
    } catch (const DamagedTableError&) {
      if (replaced()) continue;
      throw;
    }
    sqlite::Database db = std::move(*opened);
    const std::string& generation = description->generation;
    const std::int64_t dim = description->dim;
    const std::int64_t rows = description->rows;
    const std::string matrix_file = matrix_name(generation);
    // Looked up through dir_fd, in the directory held open, under the name its generation gives.
    Fd fd(::openat(dir_fd.get(), matrix_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      // Only a missing file may mean replacement or damage; other open errors are reported as OS
      // errors.
      if (errno != ENOENT) throw os_error(errno, "cannot open " + (dir / matrix_file).string());
      if (replaced()) continue;
      throw DamagedTableError(dir, "its matrix file " + matrix_file + " is missing");
    }
    MappedMatrix matrix(fd.get(), dir / matrix_file, static_cast<std::size_t>(rows),
                        static_cast<std::size_t>(dim));
    // Stamps the files now in the held directory; an empty stamp still lets the open succeed, but
    // nothing is kept.
    const std::string stamp = table_stamp(dir_fd.get(), matrix_file);
    // Checks the mapped matrix against the stored norms and checksum; the checksum is nullopt for
    // tables that record none.
    check_matrix_once(dir_fd.get(), dir, generation, stamp, matrix, description->norms,
                      description->checksum);
    auto table = std::make_shared<const MappedTable>(MappedTable{
        .generation = generation,
        .stamp = stamp,
        .matrix = std::move(matrix),
        .norms = std::move(description->norms),
        .commit = std::move(description->commit),
        .precision = std::move(description->precision),
    });
    // Only a non-empty stamp can be matched later by reopen_kept(), so only then is the table
    // kept.
    if (!stamp.empty()) keep_table(dir, table);
    return TableReader(dir, std::move(db), std::move(table));
  }
}

// Column indexes follow ROW_COLUMNS; the vector is copied out of the mapped matrix at the row's
// position.
VectorRow TableReader::row_at(sqlite::Statement& stmt) const {
  const std::int64_t position = stmt.column_int64(0);
  // A position outside the matrix, such as 12 in a 12-row matrix, means rows.db and the matrix
  // disagree.
  if (position < 0 || static_cast<std::size_t>(position) >= table_->matrix.rows()) {
    throw DamagedTableError(
        dir_, "row position " + std::to_string(position) + " lies outside the matrix");
  }
  auto vector = table_->matrix.row(static_cast<std::size_t>(position));
  return VectorRow{
      .chunk_id = stmt.column_text(1),
      .content_hash = stmt.column_text(2),
      .file_hash = stmt.column_text(3),
      .file_path = stmt.column_text(4),
      .start_line = stmt.column_int64(5),
      .end_line = stmt.column_int64(6),
      .symbol_name = stmt.column_text(7),
      .language = stmt.column_text(8),
      .content = stmt.column_text(9),
      .vector = std::vector<float>(vector.begin(), vector.end()),
      .model_name = stmt.column_text(10),
      .model_revision = stmt.column_text(11),
      .query_prefix = stmt.column_text(12),
      .doc_prefix = stmt.column_text(13),
      .content_format = stmt.column_int64(14),
      .precision = table_->precision,
  };
}

std::optional<TableIdentity> TableReader::first_identity() {
  return reading_rows_db(dir_, [&]() -> std::optional<TableIdentity> {
    // SELECT * with columns found by name, so older tables without prefixes or content_format
    // still give an identity.
    auto stmt = db_.prepare("SELECT * FROM rows ORDER BY position LIMIT 1");
    // A table with no rows gives no identity.
    if (!stmt.step()) return std::nullopt;
    std::map<std::string, int> columns;
    for (int i = 0; i < stmt.column_count(); ++i) columns[stmt.column_name(i)] = i;
    auto text = [&](const char* name, bool required) -> std::string {
      auto found = columns.find(name);
      if (found != columns.end()) return stmt.column_text(found->second);
      if (required) {
        throw DamagedTableError(dir_, std::string("its rows have no ") + name + " column");
      }
      return "";
    };
    TableIdentity identity;
    // Model name and revision are required; missing prefixes read as empty strings, and a missing
    // content_format reads as 0.
    identity.model_name = text("model_name", true);
    identity.model_revision = text("model_revision", true);
    identity.query_prefix = text("query_prefix", false);
    identity.doc_prefix = text("doc_prefix", false);
    auto format = columns.find("content_format");
    identity.content_format = format == columns.end() ? 0 : stmt.column_int64(format->second);
    // Precision comes from the table description, not from the row.
    identity.precision = table_->precision;
    return identity;
  });
}

std::vector<VectorRow> TableReader::all_rows() {
  return reading_rows_db(dir_, [&] {
    auto stmt = db_.prepare(std::string("SELECT ") + ROW_COLUMNS + " FROM rows ORDER BY position");
    std::vector<VectorRow> rows;
    rows.reserve(table_->matrix.rows());
    while (stmt.step()) rows.push_back(row_at(stmt));
    // Any mismatch between rows and vectors is damage: 10 rows for 12 vectors fails here.
    if (rows.size() != table_->matrix.rows()) {
      throw DamagedTableError(dir_, "it holds " + std::to_string(rows.size()) + " rows for " +
                                        std::to_string(table_->matrix.rows()) + " vectors");
    }
    return rows;
  });
}

std::vector<ScoredRow> TableReader::nearest(std::span<const float> query, std::size_t limit) {
  // The query length is checked only when the table has rows.
  if (query.size() != table_->matrix.dim() && table_->matrix.rows() > 0) {
    throw ValueError("the query vector has " + std::to_string(query.size()) +
                     " dimensions but the vector table holds vectors of " +
                     std::to_string(table_->matrix.dim()) +
                     " — the table was built with another model; rebuild it with dravik reindex");
  }
  // Ranking runs over the mapped matrix and the stored norms, outside SQLite; rows.db is only
  // asked for the rows that rank.
  const std::vector<Neighbour> nearest = nearest_rows(table_->matrix, table_->norms, query, limit);
  return reading_rows_db(dir_, [&] {
    std::vector<ScoredRow> found;
    auto stmt = db_.prepare(std::string("SELECT ") + ROW_COLUMNS + " FROM rows WHERE position = ?");
    // Each neighbour is fetched by position, keeping the order nearest_rows() returned.
    for (const Neighbour& n : nearest) {
      // Reset so that one prepared statement serves every lookup.
      stmt.reset();
      stmt.bind_int64(1, static_cast<std::int64_t>(n.row));
      if (!stmt.step()) {
        // A matrix row with no metadata row is damage.
        throw DamagedTableError(dir_, "matrix row " + std::to_string(n.row) + " has no row");
      }
      found.push_back({row_at(stmt), n.distance});
    }
    return found;
  });
}

std::vector<VectorRow> TableReader::rows_of_files(const std::vector<std::string>& paths) {
  // The paths travel as one JSON array bound to a single parameter, and json_each() expands it, so
  // any number of paths needs one statement. An empty list matches no rows, and a path listed
  // twice yields its rows once.
  Json listed = Json::array();
  for (const std::string& path : paths) listed.push_back(path);
  return reading_rows_db(dir_, [&] {
    auto stmt = db_.prepare(std::string("SELECT ") + ROW_COLUMNS +
                            " FROM rows WHERE file_path IN (SELECT value FROM json_each(?))"
                            " ORDER BY position");
    stmt.bind_all(listed.dump());
    std::vector<VectorRow> rows;
    while (stmt.step()) rows.push_back(row_at(stmt));
    return rows;
  });
}

std::shared_ptr<const WordIndex> TableReader::code_words() {
  {
    std::lock_guard lock(code_words_mutex);
    // Looked up by generation under the lock; a replaced table has a new generation and misses.
    for (const auto& [generation, words] : kept_code_words) {
      if (generation == table_->generation) return words;
    }
  }
  // Built without the lock, from the content of every row outside test paths.
  auto words = reading_rows_db(dir_, [&] {
    auto index = std::make_shared<WordIndex>();
    auto stmt = db_.prepare("SELECT file_path, content FROM rows ORDER BY position");
    while (stmt.step()) {
      if (!symbols::is_test_path(stmt.column_text(0))) index->add_row(stmt.column_text(1));
    }
    return std::shared_ptr<const WordIndex>(std::move(index));
  });
  std::lock_guard lock(code_words_mutex);
  kept_code_words.emplace_front(table_->generation, words);
  // Beyond CODE_WORD_TABLES entries, the oldest is dropped.
  if (kept_code_words.size() > CODE_WORD_TABLES) kept_code_words.pop_back();
  return words;
}

}  // namespace dravik::semantic
