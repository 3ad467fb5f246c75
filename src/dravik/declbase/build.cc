#include "dravik/declbase/build.h"

#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "dravik/base/file_copy.h"
#include "dravik/base/interrupt.h"
#include "dravik/declbase/coverage.h"
#include "dravik/declbase/parallel_parse.h"
#include "dravik/declbase/schema.h"
#include "dravik/declbase/snapshot_start.h"
#include "dravik/declbase/syntax_rows.h"
#include "dravik/declbase/syntax_spellings.h"
#include "dravik/syntax/extract.h"
#include "dravik/syntax/grammars.h"
#include "dravik/syntax/languages.h"

namespace dravik::declbase {

namespace fs = std::filesystem;

namespace {

// Removes the database file and the journal files SQLite may have left
// beside it, so the new database never picks up a stale journal.
void remove_database_files(const fs::path& db_path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path file = db_path;
    file += suffix;
    fs::remove(file);
  }
}

// What the build does with one manifest entry.
struct Step {
  enum class Kind { manifest_only, reuse, extract } kind = Kind::manifest_only;
  syntax::ParseState state = syntax::ParseState::skipped;  // manifest_only
  bool counted = false;                                    // manifest_only
  // The database already holds the entry's rows as they must be: a reused
  // or unchanged manifest-only entry of a build that started from a copy.
  bool stored = false;
  std::string previous_state{};     // reuse: the stored state
  std::optional<std::size_t> task;  // index of its parse task

  // A manifest-only row counted under `row_state`.
  static Step counted_as(syntax::ParseState row_state) {
    Step step;
    step.state = row_state;
    step.counted = true;
    return step;
  }
};

// Decides every entry's step, in manifest order, and the parse tasks the
// workers run. Grammar identities are computed here, on the calling thread,
// so a missing grammar fails at the first entry that needs it. `previous`
// reads the previous snapshot's rows, which reuse is judged by and, when
// `started_from_copy`, the copy holds.
class Planner {
 public:
  Planner(const BuildOptions& options, std::optional<detail::PreviousRows>& previous,
          bool started_from_copy)
      : options_(options), previous_(previous), started_from_copy_(started_from_copy) {}

  Step plan(const CapturedFile& captured, std::vector<detail::ParseTask>& tasks) {
    Step step = plan_kind(captured, tasks);
    if (started_from_copy_ && step.kind == Step::Kind::manifest_only) {
      step.stored = previous_->file_row(captured.file_path) == manifest_only_row(captured, step);
    }
    return step;
  }

 private:
  Step plan_kind(const CapturedFile& captured, std::vector<detail::ParseTask>& tasks) {
    if (!captured.in_scope) return {};
    if (!captured.language) return Step::counted_as(syntax::ParseState::unsupported);
    if (!captured.file_hash) return Step::counted_as(syntax::ParseState::skipped);
    const std::string& language = *captured.language;
    const bool c_header = language == "c" && syntax::is_c_header(captured.file_path);
    const std::string& identity = identity_of(c_header ? "" : language);
    const bool callback = options_.on_parsed && options_.parse_for.contains(captured.file_path);
    std::optional<detail::PreviousFileRow> row;
    if (previous_) row = previous_->file_row(captured.file_path);
    Step step;
    if (row && row->file_hash == captured.file_hash && row->parser_identity == identity) {
      step.kind = Step::Kind::reuse;
      step.stored = started_from_copy_;
      step.previous_state = row->state;
      if (callback) {
        step.task = tasks.size();
        tasks.push_back({&captured, row->language.value_or(language), false, false, true});
      }
      return step;
    }
    step.kind = Step::Kind::extract;
    step.task = tasks.size();
    tasks.push_back({&captured, language, c_header, true, callback});
    return step;
  }

  // The row SyntaxRowWriter::insert_manifest_only writes for `step`.
  static detail::PreviousFileRow manifest_only_row(const CapturedFile& captured, const Step& step) {
    return {captured.file_path, captured.language,         captured.file_hash,
            std::nullopt,       captured.in_scope ? 1 : 0, std::string(syntax::text(step.state)),
            captured.reason};
  }

  // The grammar identity of `language`, or of a C header for "".
  const std::string& identity_of(const std::string& language) {
    auto found = identities_.find(language);
    if (found == identities_.end()) {
      found = identities_
                  .emplace(language, language.empty() ? syntax::c_header_identity()
                                                      : syntax::grammar_identity(language))
                  .first;
    }
    return found->second;
  }

  const BuildOptions& options_;
  std::optional<detail::PreviousRows>& previous_;
  const bool started_from_copy_;
  std::map<std::string, std::string> identities_;
};

// Every entry's step in manifest order and the parse tasks they need.
struct Plan {
  std::vector<detail::ParseTask> tasks;
  std::vector<Step> steps;
};

// Plans every entry against the rows of `previous` (none when null), which
// is the database a build that starts from a copy copies.
Plan plan_rows(const SourceManifest& manifest, const BuildOptions& options,
               sqlite::Database* previous, bool started_from_copy) {
  std::optional<detail::PreviousRows> rows;
  if (previous != nullptr) rows.emplace(*previous);
  Planner planner(options, rows, started_from_copy);
  Plan plan;
  plan.steps.reserve(manifest.entries.size());
  for (const CapturedFile& captured : manifest.entries) {
    plan.steps.push_back(planner.plan(captured, plan.tasks));
  }
  return plan;
}

std::int64_t count_rows(sqlite::Database& db, const char* table) {
  sqlite::Statement stmt = db.prepare(std::string("SELECT count(*) FROM ") + table);
  stmt.step();
  return stmt.column_int64(0);
}

// Whether a copy of `previous` would come out of a build planned as `plan`
// unchanged: every entry's rows are stored as they are, no other path has
// rows, and no record of a SCIP attempt is to be dropped.
bool changes_nothing(const Plan& plan, sqlite::Database& previous, bool keep_other_tables) {
  for (const Step& step : plan.steps) {
    if (!step.stored) return false;
  }
  if (count_rows(previous, "syntax_files") != static_cast<std::int64_t>(plan.steps.size())) {
    return false;
  }
  return keep_other_tables || (!sqlite::has_table(previous, "dravik_scip_inputs") &&
                               !sqlite::has_table(previous, "dravik_scip_failure"));
}

// Carries out `plan` into `dest`, inside the caller's transaction, or only
// parses and counts when `dest` is null (REQUIRES then: every step stored).
// A build that started from a copy first deletes the rows of every path
// whose stored rows are not kept, then writes the others; a full build
// writes everything, copying reused rows forward from the previous snapshot
// attached to `dest` (REQUIRES: options.previous, when set, holds
// syntax_files).
SyntaxBuildReport write_rows(sqlite::Database* dest, const SourceManifest& manifest,
                             const BuildOptions& options, Plan& plan, bool started_from_copy) {
  std::vector<Step>& steps = plan.steps;
  // Parsing starts here, so deleting stale rows overlaps with it.
  detail::ParallelParser parser(plan.tasks, *options.pool, options.on_parsed, options.threads,
                                options.repo_path);
  std::optional<detail::ForwardCopy> forward;
  std::optional<detail::SyntaxRowWriter> writer;
  if (dest != nullptr) {
    if (started_from_copy) {
      std::unordered_set<std::string_view> kept;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].stored) kept.insert(manifest.entries[i].file_path);
      }
      detail::delete_rows_except(*dest, kept);
    } else if (options.previous != nullptr) {
      forward.emplace(*dest);
    }
    writer.emplace(*dest, started_from_copy);
  }

  detail::CountsByState counts;
  std::int64_t reused = 0;
  if (options.progress) options.progress->total = steps.size();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    throw_if_interrupted();
    if (options.progress) ++options.progress->done;
    const CapturedFile& captured = manifest.entries[i];
    Step& step = steps[i];
    switch (step.kind) {
      case Step::Kind::manifest_only:
        if (!step.stored) writer->insert_manifest_only(captured, step.state);
        if (step.counted) counts.add(step.state);
        break;
      case Step::Kind::reuse:
        if (!step.stored) forward->note(captured.file_path);
        ++reused;
        counts.add(step.previous_state);
        if (step.task) parser.take(*step.task);
        break;
      case Step::Kind::extract: {
        syntax::ParsedSyntax parsed = *parser.take(*step.task);
        writer->insert_parsed(parsed);
        counts.add(parsed.state);
        break;
      }
    }
  }
  if (forward) forward->copy();
  return {counts.counts(), reused, started_from_copy};
}

// The file a connection reads.
fs::path database_file(sqlite::Database& db) {
  fs::path file = db.file();
  if (file.empty()) throw ValueError("the previous snapshot of a build must be a database file");
  return file;
}

sqlite::Database open_for_build(const fs::path& db_path) {
  // Only the writing thread uses the connection: it needs no mutex of its own.
  sqlite::Database dest = sqlite::Database::open(
      db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  dest.busy_timeout(5000);
  // Symbol keys are hashes, so each row lands on a random page of the
  // primary key's index: 64 MiB of page cache (grown only as far as it is
  // used) keeps those pages from being written out and read back within the
  // one transaction.
  dest.exec("PRAGMA cache_size = -65536");
  return dest;
}

// The build that starts from the previous snapshot's rows: nothing at all
// when they are the ones to write and options.share_unchanged allows it, else
// a copy of its file in which only the rows of the files that differ change;
// indexes follow each row.
SyntaxBuildReport update_copy(const fs::path& db_path, const SourceManifest& manifest,
                              const BuildOptions& options) {
  Plan plan = plan_rows(manifest, options, options.previous, true);
  if (options.share_unchanged &&
      changes_nothing(plan, *options.previous, options.keep_other_tables)) {
    SyntaxBuildReport report = write_rows(nullptr, manifest, options, plan, true);
    report.shares_previous = true;
    return report;
  }
  copy_file_bytes(database_file(*options.previous), db_path);
  fs::permissions(db_path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  sqlite::Database dest = open_for_build(db_path);
  SyntaxBuildReport report;
  {
    sqlite::Transaction transaction(dest);
    if (!options.keep_other_tables) detail::drop_scip_records(dest);
    report = write_rows(&dest, manifest, options, plan, true);
    transaction.commit();
  }
  dest.close();
  return report;
}

// The build into an empty database; the symbol indexes are built after the
// rows, each by one sort.
SyntaxBuildReport build_fresh(const fs::path& db_path, const SourceManifest& manifest,
                              const BuildOptions& options) {
  sqlite::Database dest = open_for_build(db_path);
  dest.exec(SYNTAX_TABLES);
  BuildOptions fresh = options;
  if (options.previous != nullptr && sqlite::has_table(*options.previous, "syntax_files")) {
    sqlite::Statement attach = dest.prepare("ATTACH DATABASE ? AS previous_snapshot");
    attach.bind_text(1, database_file(*options.previous).string());
    attach.step();
  } else {
    fresh.previous = nullptr;
  }
  SyntaxBuildReport report;
  {
    sqlite::Transaction transaction(dest);
    Plan plan = plan_rows(manifest, fresh, fresh.previous, false);
    report = write_rows(&dest, manifest, fresh, plan, false);
    dest.exec(SYNTAX_SYMBOL_INDEXES);
    write_all_spellings(dest);
    transaction.commit();
  }
  if (fresh.previous != nullptr) dest.exec("DETACH DATABASE previous_snapshot");
  dest.close();
  return report;
}

}  // namespace

SyntaxBuildReport build_declbase(const fs::path& db_path, const SourceManifest& manifest,
                                 const BuildOptions& options) {
  if (options.pool == nullptr) throw ValueError("build_declbase needs a parser pool");
  if (db_path.has_parent_path()) fs::create_directories(db_path.parent_path());
  remove_database_files(db_path);
  if (options.previous != nullptr &&
      detail::can_start_from(*options.previous, options.keep_other_tables)) {
    return update_copy(db_path, manifest, options);
  }
  return build_fresh(db_path, manifest, options);
}

}  // namespace dravik::declbase
