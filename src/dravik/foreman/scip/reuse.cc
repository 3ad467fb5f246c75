/*
 * Decides whether a previous run's SCIP output can be reused, extended or skipped as a known
 * failure. It does so by comparing the current run's ScipInputs with those kept in the previous
 * database. current_scip_inputs builds the inputs from the manifest digest, git's stage listing
 * plus modified working-tree files, indexer and converter versions with CONVERSION_REVISION, and a
 * language-specific environment. record_scip_inputs and record_scip_failure store them in
 * singleton tables, which the previous_scip_* checks read back alongside the snapshot's
 * scip_state. carry_kept_scip_index and reuse_previous_scip copy the kept tables into the new
 * database.
 */
#include "dravik/foreman/scip/reuse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "dravik/base/fd.h"
#include "dravik/base/hash.h"
#include "dravik/foreman/language.h"
#include "dravik/foreman/program_identity.h"
#include "dravik/foreman/scip/commands.h"
#include "dravik/foreman/scip/java_build.h"
#include "dravik/foreman/scip/kept_conversion.h"
#include "dravik/foreman/scip/typescript_tree.h"
#include "dravik/foreman/scip/unread_files.h"
#include "dravik/git/git.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// The CHECK limits singleton to 1, so the table holds at most one row, and INSERT OR REPLACE
// overwrites it.
constexpr const char* INPUTS_SCHEMA =
    "CREATE TABLE IF NOT EXISTS dravik_scip_inputs ("
    " singleton INTEGER PRIMARY KEY CHECK (singleton = 1),"
    " source_hash TEXT NOT NULL, tracked_digest TEXT NOT NULL, language TEXT NOT NULL,"
    " scheme TEXT NOT NULL, indexer_version TEXT NOT NULL, converter_version TEXT NOT NULL,"
    " environment TEXT NOT NULL)";

constexpr const char* FAILURE_SCHEMA =
    "CREATE TABLE IF NOT EXISTS dravik_scip_failure ("
    " singleton INTEGER PRIMARY KEY CHECK (singleton = 1), state TEXT NOT NULL, reason TEXT,"
    " stderr_text TEXT, summary TEXT)";

// Files larger than this are never copied into an indexer's tree, so what
// they hold changes nothing an indexer reads: they are not read.
constexpr std::uintmax_t kLargestHashedFact = std::uintmax_t{64} << 20;

// "<sha256 of the bytes>" (read block by block), "!missing" or "!other" for
// the file at `path`; for a file over kLargestHashedFact, its size and
// modification time.
std::string work_tree_fact(const fs::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return "!missing";
  // lstat does not follow links, so a symlink gives "!other" instead of its target's contents.
  if (!S_ISREG(info.st_mode)) return "!other";
  // The limit, 64 << 20, is 64 MiB. A larger file is described by its size and mtime, for example
  // "!large 70000000 12.500000000".
  if (static_cast<std::uintmax_t>(info.st_size) > kLargestHashedFact) {
    return "!large " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) +
           "." + std::to_string(info.st_mtim.tv_nsec);
  }
  // With O_NOFOLLOW, a symlink placed at the path after lstat makes open fail, and the fact
  // becomes "!unreadable". O_NONBLOCK keeps open from waiting on a FIFO.
  const Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.is_open()) return "!unreadable";
  Sha256 digest;
  char block[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.get(), block, sizeof block);
    // An interrupted read is retried; any other read error makes the fact "!unreadable".
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "!unreadable";
    // At end of file, the digest covers every block read.
    if (n == 0) return digest.hex_digest();
    digest.update(std::string_view(block, static_cast<std::size_t>(n)));
  }
}

std::optional<ScipInputs> recorded_inputs(sqlite::Database& db) {
  // Without the table nothing was recorded, so no inputs can match.
  if (!sqlite::has_table(db, "dravik_scip_inputs")) return std::nullopt;
  std::optional<sqlite::Statement> stmt;
  try {
    stmt = db.prepare(
        "SELECT source_hash, tracked_digest, language, scheme, indexer_version, "
        "converter_version, environment FROM dravik_scip_inputs WHERE singleton = 1");
  } catch (const sqlite::DatabaseError&) {
    return std::nullopt;  // a record from before the environment was kept
  }
  // An empty table also gives no recorded inputs.
  if (!stmt->step()) return std::nullopt;
  return ScipInputs{stmt->column_text(0), stmt->column_text(1), stmt->column_text(2),
                    stmt->column_text(3), stmt->column_text(4), stmt->column_text(5),
                    stmt->column_text(6)};
}

void write_inputs(sqlite::Database& db, const ScipInputs& inputs) {
  // Creating the table here lets the first write into a fresh database succeed.
  db.exec(INPUTS_SCHEMA);
  auto stmt = db.prepare(
      "INSERT OR REPLACE INTO dravik_scip_inputs (singleton, source_hash, tracked_digest, "
      "language, scheme, indexer_version, converter_version, environment) "
      "VALUES (1, ?, ?, ?, ?, ?, ?, ?)");
  stmt.bind_all(inputs.source_hash, inputs.tracked_digest, inputs.language, inputs.scheme,
                inputs.indexer_version, inputs.converter_version, inputs.environment);
  stmt.step();
}

std::optional<std::string> optional_column(sqlite::Statement& stmt, int index) {
  if (stmt.column_is_null(index)) return std::nullopt;
  return stmt.column_text(index);
}

std::optional<std::string> snapshot_scip_state(sqlite::Database& db) {
  if (!sqlite::has_table(db, "dravik_snapshot")) return std::nullopt;
  auto stmt = db.prepare("SELECT scip_state FROM dravik_snapshot WHERE singleton = 1");
  // No snapshot row and a NULL scip_state both give nullopt, which equals no state text in the
  // comparisons below.
  if (!stmt.step() || stmt.column_is_null(0)) return std::nullopt;
  return stmt.column_text(0);
}

// Marks what dravik changes around the indexer and the converter (the
// rewrite before the converter, scip-python's own tree); changed whenever
// that changes what converted tables hold.
constexpr const char* CONVERSION_REVISION =
    " +tracked-documents-only +import-roles +python-tracked-tree +typescript-projects"
    " +python-import-roots +names-as-spelled +module-paths +overload-implementations"
    " +called-names +interface-supertypes +typescript-workspace +restored-definitions"
    " +restored-bases +typescript-called-names +import-alias-references +property-accesses"
    " +value-type-split +namespace-members +super-constructor-calls +accessor-calls"
    " +python-relative-import-groups +python-kept-index +python-stubs +listed-names"
    " +undefined-symbols";

}  // namespace

std::string tracked_tree_digest(const fs::path& repo_path) {
  // Asks git for the stage listing and modified paths at the time of the call.
  return tracked_tree_digest(repo_path, git::stage_listing(repo_path),
                             git::modified_paths(repo_path));
}

std::string tracked_tree_digest(const fs::path& repo_path, std::string_view listing,
                                const std::vector<std::string>& modified) {
  Sha256 digest;
  std::size_t start = 0;
  // The listing is NUL-separated records. Each kept record is hashed with a NUL after it, so a
  // final record lacking its terminator hashes like one that has it.
  while (start < listing.size()) {
    std::size_t end = listing.find('\0', start);
    if (end == std::string::npos) end = listing.size();
    const std::string_view record(listing.data() + start, end - start);
    const std::optional<git::TrackedEntry> entry = git::parse_stage_record(record);
    // A record that does not parse is kept in the digest, as is any path an indexer may read; only
    // parsed paths no indexer reads are dropped.
    if (!entry || !no_scip_indexer_reads(entry->path)) {
      digest.update(record);
      digest.update(std::string_view("\0", 1));
    }
    start = end + 1;
  }
  // Each modified path adds its working-tree fact, so an unstaged edit changes the digest. The
  // leading newline keeps these entries apart from the listing records.
  for (const std::string& path : modified) {
    if (no_scip_indexer_reads(path)) continue;
    digest.update(std::string("\n") + path + '\0' + work_tree_fact(repo_path / path));
  }
  return digest.hex_digest();
}

std::string scip_source_digest(const declbase::SourceManifest& manifest) {
  Sha256 digest;
  for (const declbase::CapturedFile& file : manifest.entries) {
    // Fields are NUL-separated and a missing value is written as "-", so each entry's fields
    // cannot run together.
    if (no_scip_indexer_reads(file.file_path)) continue;
    digest.update(file.file_path + '\0' + file.file_hash.value_or("-") + '\0' +
                  file.language.value_or("-") + '\0' + (file.in_scope ? "1" : "0") + '\0' +
                  file.reason.value_or("-") + '\n');
  }
  for (const auto* paths : {&manifest.undecodable_paths, &manifest.missing_paths,
                            &manifest.unmerged_paths, &manifest.absent_blob_paths}) {
    // A 0x1e separator before each list means a path moving from one list to the next changes the
    // digest.
    digest.update(std::string_view("\x1e", 1));
    for (const std::string& path : *paths) {
      if (!no_scip_indexer_reads(path)) digest.update(path + '\n');
    }
  }
  return digest.hex_digest();
}

std::optional<ScipInputs> current_scip_inputs(const fs::path& repo_path,
                                              const std::string& language,
                                              const std::optional<std::string>& scheme,
                                              const declbase::SourceManifest& manifest) {
  // A language with no indexer has no inputs, so nothing is reused or recorded for it.
  auto indexer = indexer_for(language);
  if (!indexer) return std::nullopt;
  try {
    // The converter's version names the rewrite step too: tables converted
    // before the step kept only the run's tracked files are never reused.
    auto version = [](const std::string& program) {
      // The version text is joined with the program's identity, so a replaced binary that reports
      // the same version still changes the inputs.
      return version_output(program) + program_identity(program).dump();
    };
    // What git said at capture, where the capture asked it.
    const std::string digest =
        manifest.stage_listing.empty()
            ? tracked_tree_digest(repo_path)
            : tracked_tree_digest(repo_path, manifest.stage_listing, manifest.modified_paths);
    return ScipInputs{scip_source_digest(manifest),
                      digest,
                      language,
                      scheme.value_or(""),
                      version(indexer->front()),
                      version("scip") + CONVERSION_REVISION,
                      language == "typescript" ? typescript_environment(repo_path, manifest)
                      : language == "java"     ? java_build_environment()
                                               : ""};
  } catch (const std::exception&) {
    // Any exception while gathering inputs yields no inputs rather than an error.
    return std::nullopt;
  }
}

void record_scip_inputs(const fs::path& db_path, const ScipInputs& inputs) {
  auto db = sqlite::Database::open(db_path);
  // Waits up to 5000 ms for another connection's lock before failing.
  db.busy_timeout(5000);
  sqlite::Transaction transaction(db);
  write_inputs(db, inputs);
  transaction.commit();
}

void record_scip_failure(const fs::path& db_path, const ScipInputs& inputs,
                         const ScipAttempt& attempt) {
  auto db = sqlite::Database::open(db_path);
  db.busy_timeout(5000);
  sqlite::Transaction transaction(db);
  // The failure is written in the same transaction as its inputs, so a later run repeats the
  // failure only when those inputs still match.
  write_inputs(db, inputs);
  db.exec(FAILURE_SCHEMA);
  auto stmt = db.prepare(
      "INSERT OR REPLACE INTO dravik_scip_failure (singleton, state, reason, stderr_text, "
      "summary) VALUES (1, ?, ?, ?, ?)");
  stmt.bind_all(registry::text(attempt.state), attempt.reason, attempt.stderr_text,
                attempt.summary);
  stmt.step();
  transaction.commit();
}

std::optional<ScipAttempt> previous_scip_failure(sqlite::Database& previous,
                                                 const ScipInputs& inputs) {
  const std::optional<std::string> state = snapshot_scip_state(previous);
  std::optional<registry::ScipState> failed;
  // Only a snapshot state of failed or unavailable counts as a failure to repeat.
  for (auto known : {registry::ScipState::failed, registry::ScipState::unavailable}) {
    if (state == registry::text(known)) failed = known;
  }
  if (!failed || !sqlite::has_table(previous, "dravik_scip_failure")) return std::nullopt;
  // Any difference in inputs (sources, tracked tree, versions, environment) means the failure may
  // not hold now.
  if (recorded_inputs(previous) != inputs) return std::nullopt;
  auto stmt = previous.prepare(
      "SELECT state, reason, stderr_text, summary FROM dravik_scip_failure WHERE singleton = 1");
  // The failure row must name the same state as the snapshot, or it belongs to another outcome.
  if (!stmt.step() || stmt.column_text(0) != *state) return std::nullopt;
  // The fourth field, the database path, is empty because a failed attempt has no converted
  // output.
  return ScipAttempt{*failed, optional_column(stmt, 1), optional_column(stmt, 2), std::nullopt,
                     optional_column(stmt, 3)};
}

bool previous_scip_reusable(sqlite::Database& previous, const ScipInputs& inputs) {
  // Full reuse needs an available snapshot and inputs equal in every field.
  return snapshot_scip_state(previous) == registry::text(registry::ScipState::available) &&
         recorded_inputs(previous) == inputs;
}

bool previous_scip_extendable(sqlite::Database& previous, const ScipInputs& inputs) {
  const std::optional<std::string> state = snapshot_scip_state(previous);
  if (state != registry::text(registry::ScipState::available) &&
      state != registry::text(registry::ScipState::pending)) {
    return false;
  }
  std::optional<ScipInputs> recorded = recorded_inputs(previous);
  if (!recorded) return false;
  // Copying in the current source and tracked digests leaves only language, scheme, versions and
  // environment to compare. So changed sources with the same tools, in an available or pending
  // snapshot, still allow extending.
  recorded->source_hash = inputs.source_hash;
  recorded->tracked_digest = inputs.tracked_digest;
  return *recorded == inputs;
}

void carry_kept_scip_index(const fs::path& previous, const fs::path& db_path) {
  auto db = sqlite::Database::open(db_path);
  db.busy_timeout(5000);
  // Attaching the previous database lets its tables be read with SQL on the same connection.
  auto attach = db.prepare("ATTACH DATABASE ? AS previous");
  attach.bind_text(1, previous.string());
  attach.step();
  attach.reset();
  try {
    sqlite::Transaction transaction(db);
    // Tables before their indexes.
    auto schema = db.prepare(
        "SELECT name, type, sql FROM previous.sqlite_master WHERE tbl_name IN "
        "('dravik_scip_inputs', 'dravik_scip_python_groups', 'dravik_scip_python_files', "
        "'dravik_scip_typescript_projects', 'dravik_scip_typescript_files', "
        "'dravik_scip_java_index') AND sql IS NOT NULL "
        "ORDER BY type = 'table' DESC");
    std::vector<std::string> tables;
    while (schema.step()) {
      // The names come from the fixed list above.
      const std::string name = schema.column_text(0);
      if (schema.column_text(1) == "table") {
        // A table already in the new database is dropped, which removes its indexes too, and is
        // recreated from the previous schema. This keeps the columns identical for the SELECT *
        // copy below.
        db.exec(("DROP TABLE IF EXISTS main." + name).c_str());
        tables.push_back(name);
      }
      db.exec(schema.column_text(2).c_str());
    }
    for (const std::string& table : tables) {
      // Rows are copied only after every table and index exists, and SELECT * depends on the
      // schemas recreated above being identical.
      db.exec(("INSERT INTO main." + table + " SELECT * FROM previous." + table).c_str());
    }
    transaction.commit();
  } catch (...) {
    // The previous database is detached on failure as well, and the exception is then thrown
    // again.
    db.exec("DETACH DATABASE previous");
    throw;
  }
  db.exec("DETACH DATABASE previous");
}

std::optional<ScipAttempt> reuse_previous_scip(sqlite::Database& previous, const ScipInputs& inputs,
                                               const fs::path& scratch) {
  // Only a full match is reused. copy_converted_tables puts the previous converted tables into a
  // new index.db under scratch, and that path becomes the attempt's output.
  if (!previous_scip_reusable(previous, inputs)) return std::nullopt;
  const fs::path db_path = scratch / "index.db";
  copy_converted_tables(previous, db_path);
  return ScipAttempt{registry::ScipState::available, std::nullopt, std::nullopt, db_path};
}

}  // namespace dravik::foreman
