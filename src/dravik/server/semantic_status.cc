/*
 * Builds one repository's semantic status as JSON from files on disk: the vector table's rows file
 * and summary, the live snapshot's commit, and the job records of a running or failed embedding.
 * table_facts reads rows.db and swallows errors, so an unreadable table looks empty. semantic_side
 * then picks one of four states, and semantic_status writes that state's note. A damaged table,
 * and then a missing runtime, override the note in that order. The only process-wide state is
 * matches_checksum's verdict map, guarded by its own mutex.
 */
#include "dravik/server/semantic_status.h"

#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "dravik/base/hash.h"
#include "dravik/base/sqlite.h"
#include "dravik/config/config.h"
#include "dravik/git/short_sha.h"
#include "dravik/keeper/publication.h"
#include "dravik/semantic/layer.h"
#include "dravik/semantic/table_summary.h"
#include "dravik/server/tool_json.h"

namespace dravik::server {
namespace {

namespace fs = std::filesystem;

// The vector table's rows file and its one-row table of facts, as the
// semantic runtime writes them (semantic/runtime/table_files.h); a table is
// written once, so the file is opened as immutable.
constexpr const char* kVectorRowsFile = "rows.db";

// The default value (zero rows, nothing recorded) is what each read failure in table_facts
// returns, so such a table reads as absent.
struct TableFacts {
  std::int64_t rows = 0;
  std::optional<std::string> commit;
  std::optional<std::string> precision;  // the encoder's ("fp32" or "int8"), when recorded
  std::optional<std::string> damage;     // what is wrong with the table's files
};

// True when the file `matrix` (of `size` bytes) has the recorded checksum
// ("sha256:" and the hex digest of its bytes). A table is written once, so
// each file is read once per process while its identity stays the same.
bool matches_checksum(const fs::path& matrix, std::uintmax_t size, const std::string& checksum) {
  // Verdicts are keyed by path, size, modification time and checksum together, so a rewritten file
  // or a changed record is hashed again. Entries are never removed.
  static std::mutex mutex;
  static std::map<std::string, bool> verdicts;
  std::error_code error;
  const auto modified = fs::last_write_time(matrix, error).time_since_epoch().count();
  const std::string key = matrix.string() + '\0' + std::to_string(size) + '\0' +
                          std::to_string(modified) + '\0' + checksum;
  {
    std::lock_guard lock(mutex);
    if (const auto known = verdicts.find(key); known != verdicts.end()) return known->second;
  }
  std::ifstream in(matrix, std::ios::binary);
  Sha256 digest;
  std::vector<char> block(1 << 20);
  // A short final read fails but still leaves its bytes in gcount(), so a 2.5 MiB file is hashed
  // as 1 MiB, 1 MiB and 0.5 MiB.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    digest.update({block.data(), static_cast<std::size_t>(in.gcount())});
  }
  const bool matches = "sha256:" + digest.hex_digest() == checksum;
  std::lock_guard lock(mutex);
  verdicts[key] = matches;
  return matches;
}

// What is wrong with the table whose rows file `db` is: rows missing from
// its rows, a matrix of the wrong size or failing its recorded checksum;
// nullopt when nothing is.
std::optional<std::string> table_damage(sqlite::Database& db, const fs::path& table,
                                        std::int64_t recorded_rows) {
  sqlite::Statement counted = db.prepare("SELECT COUNT(*) FROM rows");
  const std::int64_t rows = counted.step() ? counted.column_int64(0) : 0;
  // Rows are compared first, because the expected matrix size below is computed from the recorded
  // count.
  if (rows != recorded_rows) {
    return "rows.db holds " + std::to_string(rows) + " of the " + std::to_string(recorded_rows) +
           " rows recorded";
  }
  sqlite::Statement meta = db.prepare("SELECT generation, dim, checksum FROM vector_table");
  if (!meta.step()) return "rows.db records no table";
  // The matrix is named after the table's generation: generation 3 gives vectors-3.f32 in the
  // table directory.
  const fs::path matrix = table / ("vectors-" + meta.column_text(0) + ".f32");
  // Expected bytes are rows × dimension × sizeof(float): 1000 rows of dimension 384 with 4-byte
  // floats need 1,536,000 bytes.
  const auto expected = static_cast<std::uintmax_t>(recorded_rows) *
                        static_cast<std::uintmax_t>(meta.column_int64(1)) * sizeof(float);
  std::error_code error;
  const std::uintmax_t size = fs::file_size(matrix, error);
  if (error) return "its matrix " + matrix.filename().string() + " is missing";
  if (size != expected) {
    return "its matrix holds " + std::to_string(size) + " bytes where " + std::to_string(expected) +
           " are recorded";
  }
  const std::string checksum = meta.column_text(2);
  // An empty recorded checksum skips hashing, so only the size is checked for such a table.
  if (!checksum.empty() && !matches_checksum(matrix, size, checksum)) {
    return "its matrix no longer matches the checksum recorded when it was written";
  }
  return std::nullopt;
}

TableFacts table_facts(const fs::path& table) {
  const fs::path rows_file = table / kVectorRowsFile;
  std::error_code error;
  if (!fs::is_regular_file(rows_file, error)) return {};
  TableFacts facts;
  try {
    sqlite::Database db = sqlite::Database::open_readonly(rows_file, /*immutable=*/true);
    if (!sqlite::has_table(db, "vector_table")) return {};
    sqlite::Statement row = db.prepare("SELECT row_count FROM vector_table");
    facts.rows = row.step() ? row.column_int64(0) : 0;
    // Each optional column is read in its own try, so a missing column loses only that fact, not
    // the row count already read.
    try {
      // Tables written before commits were recorded have no such column.
      sqlite::Statement commit = db.prepare("SELECT commit_sha FROM vector_table");
      if (commit.step() && !commit.column_is_null(0) && !commit.column_text(0).empty()) {
        facts.commit = commit.column_text(0);
      }
    } catch (const std::exception&) {
    }
    try {
      // Nor precisions, before they were.
      sqlite::Statement precision = db.prepare("SELECT precision FROM vector_table");
      if (precision.step() && !precision.column_is_null(0) && !precision.column_text(0).empty()) {
        facts.precision = precision.column_text(0);
      }
    } catch (const std::exception&) {
    }
    try {
      // A throw here leaves damage unset, so the row count, commit and precision already read
      // still count.
      facts.damage = table_damage(db, table, facts.rows);
    } catch (const std::exception&) {
      // Tables written before checksums were recorded have no such column.
    }
  } catch (const std::exception&) {
    // A table being replaced or damaged answers nothing now.
    return {};
  }
  return facts;
}

std::string short_sha(const std::optional<std::string>& sha) {
  return sha ? git::short_sha(*sha) : std::string("an unknown commit");
}

}  // namespace

std::string_view side_name(SemanticSide side) {
  switch (side) {
    case SemanticSide::current:
      return "current";
    case SemanticSide::in_progress:
      return "in progress";
    case SemanticSide::behind:
      return "behind";
    case SemanticSide::absent:
      return "absent";
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer.
  return "absent";
}

SemanticSide semantic_side(std::int64_t rows, const std::optional<std::string>& table_commit,
                           const std::optional<std::string>& live_commit,
                           const std::optional<jobs::SemanticProgress>& running, bool partial) {
  // With table commit X and live commit Y the table is out of step; if either is unknown it is in
  // step.
  const bool table_in_step = !table_commit || !live_commit || *table_commit == *live_commit;
  // Order matters: an up-to-date full table wins over a running job, and a running job wins over
  // stale rows. For example, 500 rows with differing commits give in_progress while a run exists
  // and behind once it ends.
  if (rows > 0 && table_in_step && !partial) return SemanticSide::current;
  if (running) return SemanticSide::in_progress;
  return rows > 0 ? SemanticSide::behind : SemanticSide::absent;
}

std::string failure_note(const jobs::SemanticFailure& failure) {
  return "the last semantic run failed: " + failure.reason +
         " — make the model reachable, name another with DRAVIK_EMBEDDING_MODEL, or index with "
         "--no-semantic";
}

Json semantic_status(std::string_view slug, const fs::path& data_root) {
  const TableFacts table = table_facts(config::lancedb_table(slug, data_root));
  const bool installed = !semantic::runtime_missing();
  Json status = {{"available", table.rows > 0 && installed}, {"rows", table.rows}};
  const std::optional<semantic::TableSummary> summary =
      semantic::read_table_summary(config::lancedb_dir(data_root), std::string(slug));
  // summary->chunks is then the embedded count and expected_chunks the total; both the coverage
  // object and the covered text use them.
  const bool partial = table.rows > 0 && summary && summary->expected_chunks;
  if (table.precision) status["precision"] = *table.precision;
  if (summary) {
    // The key is present whenever a summary is, holding null when the summary did not count
    // truncations.
    status["truncated"] = summary->truncated ? Json(*summary->truncated) : Json(nullptr);
    status["truncatedNote"] = semantic::truncation_note(summary->truncated, summary->chunks);
    status["model"] = summary->model;
  }
  if (partial) {
    status["coverage"] = {{"chunksEmbedded", summary->chunks},
                          {"chunksTotal", *summary->expected_chunks}};
  }
  // What a search answers from while a first embedding is not done.
  const std::string covered = partial ? "semanticSearch answers from the " +
                                            std::to_string(summary->chunks) + " of " +
                                            std::to_string(*summary->expected_chunks) +
                                            " chunks its table holds so far (the project's code "
                                            "first)"
                                      : std::string();
  const std::optional<std::string> live = keeper::live_snapshot_commit(slug, data_root);
  const std::optional<jobs::SemanticProgress> running =
      jobs::running_semantic_progress(slug, data_root);
  const SemanticSide side = semantic_side(table.rows, table.commit, live, running, partial);
  const std::optional<jobs::SemanticFailure> failure = jobs::last_semantic_failure(slug, data_root);
  status["state"] = side_name(side);
  status["tableCommit"] = or_null(table.commit);
  status["snapshotCommit"] = or_null(live);
  // The in_progress and behind notes use this text; the other states ignore it.
  const std::string held = "the vector table holds commit " + short_sha(table.commit) +
                           " while the snapshot is at " + short_sha(live);
  switch (side) {
    case SemanticSide::current:
      break;
    case SemanticSide::in_progress: {
      // running is set here, since semantic_side returns in_progress only when it is.
      status["progress"] = {
          {"chunksDone", running->chunks_done},
          {"chunksTotal", running->chunks_total},
          {"chunksPerSecond", running->chunks_per_second},
          {"secondsLeft", running->seconds_left ? Json(*running->seconds_left) : Json(nullptr)},
          {"commit", running->commit}};
      std::string note = "semantic index in progress: " + std::to_string(running->chunks_done) +
                         "/" + std::to_string(running->chunks_total) + " chunks embedded";
      if (running->seconds_left) note += ", " + jobs::time_left_text(*running->seconds_left);
      // When the run embeds a commit other than the live one, the note adds that the snapshot's
      // commit comes next.
      if (live && running->commit != *live) {
        note += " for commit " + git::short_sha(running->commit) + ", then for the snapshot at " +
                git::short_sha(*live);
      }
      if (partial) {
        note += "; meanwhile " + covered;
      } else {
        // Without a partial table, the text depends on whether older rows exist to answer from.
        note += table.rows > 0
                    ? "; meanwhile " + held +
                          ", and semanticSearch answers from the rows of unchanged files"
                    : "; until its table holds chunks, semanticSearch answers from the text and "
                      "symbol searches alone";
      }
      status["note"] = note;
      break;
    }
    case SemanticSide::behind:
      // A partial table with no run means the first embedding stopped partway; the note names the
      // failure when one is recorded, else how to embed the rest.
      if (partial) {
        status["note"] =
            "semantic index incomplete: the embedding stopped before it was done; " + covered +
            " — " +
            (failure ? failure_note(*failure) : "indexRepo with semantic true embeds the rest");
        break;
      }
      status["note"] =
          "semantic index behind: " + held +
          "; semanticSearch answers from the rows of unchanged files only — " +
          (failure ? failure_note(*failure) : "indexRepo with semantic true brings it up to date");
      break;
    case SemanticSide::absent:
      status["note"] =
          "no semantic index — " +
          (failure ? failure_note(*failure) : "indexRepo with semantic true builds one");
      break;
  }
  // Damage replaces the state and note chosen above and clears available, even for a current
  // table.
  if (table.damage) {
    status["available"] = false;
    status["state"] = "damaged";
    status["note"] = "the vector table is damaged: " + *table.damage +
                     " — semanticSearch cannot use it; indexRepo with semantic true builds it "
                     "afresh";
  }
  if (failure) status["lastFailure"] = {{"reason", failure->reason}, {"at", failure->at}};
  // This note replaces the state's note only for an undamaged table with rows; state keeps its
  // side name, and available is already false through installed.
  if (table.rows > 0 && !installed && !table.damage) {
    status["note"] = "the semantic component is not installed";
  }
  return status;
}

}  // namespace dravik::server
