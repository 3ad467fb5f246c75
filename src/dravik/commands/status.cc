// The status command: one repository's row, its snapshot's commit against
// HEAD and the work tree's state, the snapshot's syntax counts and the
// stored output of a failed run.
#include <filesystem>
#include <iostream>

#include "dravik/base/clock.h"
#include "dravik/base/text.h"
#include "dravik/commands/commands.h"
#include "dravik/commands/registry_rows.h"
#include "dravik/commands/syntax_gaps.h"
#include "dravik/config/config.h"
#include "dravik/declbase/snapshot_facts.h"
#include "dravik/declbase/tables.h"
#include "dravik/foreman/run_summary.h"
#include "dravik/foreman/work_tree.h"
#include "dravik/git/short_sha.h"
#include "dravik/jobs/semantic_progress.h"
#include "dravik/keeper/connection_cache.h"
#include "dravik/keeper/publication.h"
#include "dravik/registry/recovery.h"
#include "dravik/registry/registry.h"
#include "dravik/semantic/table_summary.h"
#include "dravik/server/index_status.h"
#include "dravik/server/scip_pending.h"
#include "dravik/server/semantic_status.h"

namespace dravik::commands {
namespace {

constexpr size_t STDERR_TAIL_LINES = 20;

// "its table holds <n> of <total> chunks": a partial table's `coverage`.
std::string table_holds(const Json& coverage) {
  return "its table holds " + std::to_string(coverage["chunksEmbedded"].get<std::int64_t>()) +
         " of " + std::to_string(coverage["chunksTotal"].get<std::int64_t>()) + " chunks";
}

// What the semantic side `side` (server::semantic_status) tells: "current",
// "in progress (<done>/<total> chunks[; its table holds <n> of <total>
// chunks], about <time> left)", "behind (its table holds <n> of <total>
// chunks; …)" for a first embedding that stopped, "behind
// (vectors of commit <x> while the snapshot is at <y>)" or "absent", the
// last two with the last semantic failure and its remedy when a run failed
// since one succeeded.
std::string semantic_state_line(const Json& side) {
  const std::string state = side["state"].get<std::string>();
  auto short_sha = [](const Json& sha) {
    return sha.is_string() ? git::short_sha(sha.get<std::string>()) : std::string("unknown");
  };
  if (state == "in progress") {
    const Json& progress = side["progress"];
    std::string line = state + " (" + std::to_string(progress["chunksDone"].get<std::int64_t>()) +
                       "/" + std::to_string(progress["chunksTotal"].get<std::int64_t>()) +
                       " chunks";
    if (side.contains("coverage")) line += "; " + table_holds(side["coverage"]);
    if (progress["secondsLeft"].is_number()) {
      line += ", " + jobs::time_left_text(progress["secondsLeft"].get<double>());
    }
    return line + ")";
  }
  std::string failure;
  if (side.contains("lastFailure")) {
    failure = server::failure_note(
        {side["lastFailure"]["reason"].get<std::string>(), side["lastFailure"]["at"]});
  }
  if (state == "behind" && side.contains("coverage")) {
    // A first embedding that stopped: its table holds part of the
    // snapshot's chunks, whatever commit it records.
    return state + " (" + table_holds(side["coverage"]) +
           "; the embedding stopped before it was done" + (failure.empty() ? "" : "; " + failure) +
           ")";
  }
  if (state == "behind") {
    return state + " (vectors of commit " + short_sha(side["tableCommit"]) +
           " while the snapshot is at " + short_sha(side["snapshotCommit"]) +
           (failure.empty() ? "" : "; " + failure) + ")";
  }
  if (state == "absent" && !failure.empty()) return state + " (" + failure + ")";
  return state;
}

// While the live snapshot's SCIP data follows its publication: for how
// many files, and since when a run brings it (or how to bring it).
void print_scip_pending(const registry::RegisteredRepo& row) {
  std::optional<server::PendingScip> pending;
  try {
    const auto live = keeper::live_snapshot_path(row.slug, std::nullopt);
    if (!live) return;
    auto db = sqlite::Database::open_readonly(*live, true);
    pending = server::pending_scip(db, row.slug, row.language, config::data_dir());
  } catch (const std::exception&) {
    return;
  }
  if (!pending) return;
  std::cout << "scipPending: " << pending->files << " files — ";
  if (pending->running_since || pending->starting) {
    std::cout << server::scip_run_text(*pending) << "\n";
  } else if (pending->failed) {
    std::cout << "the SCIP run " << *pending->failed << "; dravik index " << visible(row.path)
              << " tries again\n";
  } else {
    std::cout << "no SCIP run is under way; dravik index " << visible(row.path) << " brings it\n";
  }
}

// The syntax counts of the live snapshot, the files that parsed only partly
// or not at all and, when SCIP indexed only some of its Python files, how
// many.
void print_syntax_counts(const std::string& slug) {
  const std::optional<SyntaxGaps> read = read_syntax_gaps(slug);
  if (!read) return;
  const auto& [counts, gaps, partial_scip] = *read;
  if (counts) {
    std::cout << "syntax: parsed=" << counts->parsed << " partial=" << counts->partial
              << " failed=" << counts->failed << " skipped=" << counts->skipped
              << " unsupported=" << counts->unsupported << "\n";
  }
  if (gaps && gaps->partial.count > 0) {
    std::cout << "partialFiles: " << visible(foreman::named_files_text(gaps->partial)) << "\n";
  }
  if (gaps && gaps->failed.count > 0) {
    std::cout << "failedFiles: " << visible(foreman::named_files_text(gaps->failed)) << "\n";
  }
  if (gaps && gaps->skipped.count > 0) {
    std::cout << "skippedFiles: " << visible(foreman::named_files_text(gaps->skipped)) << "\n";
  }
  if (partial_scip) std::cout << "scipCoverage: " << *partial_scip << "\n";
}

// The files the live text index holds without their text, as the run that
// built it recorded them.
void print_unsearched_files(const std::string& slug) {
  const std::optional<foreman::TextSearchSkips> skips = foreman::live_text_search_skips(slug);
  if (!skips || skips->count == 0) return;
  std::cout << "unsearchedFiles: "
            << visible(foreman::named_files_text(foreman::named_files(*skips))) << "\n";
}

// The live snapshot's commit against the work tree's HEAD, and the tracked
// files of the work tree that differ from HEAD: "head:", "freshness:" and,
// when git can tell, "workTree:".
void print_freshness(const registry::RegisteredRepo& row) {
  server::IndexStatus status;
  try {
    status = server::IndexStatusService(config::data_dir()).get_index_status(row.slug, row.path);
  } catch (const std::exception&) {
  }
  if (!status.snapshot) {
    std::cout << "freshness: nothing published yet\n";
    return;
  }
  const server::SnapshotStatus& snapshot = *status.snapshot;
  std::cout << "head: " << visible(snapshot.head.value_or("-")) << "\n";
  switch (snapshot.freshness) {
    case server::Freshness::fresh:
      std::cout << "freshness: fresh\n";
      break;
    case server::Freshness::stale:
      std::cout << "freshness: stale — HEAD has moved on since the indexed commit; catch up with: "
                   "dravik reindex "
                << row.slug << "\n";
      break;
    case server::Freshness::unknown:
      std::cout << "freshness: unknown — HEAD of " << visible(row.path) << " cannot be read\n";
      break;
  }
  if (!snapshot.dirty) return;
  if (snapshot.dirty->paths.empty()) {
    std::cout << "workTree: clean\n";
  } else {
    std::cout << "workTree: dirty — "
              << visible(foreman::dirty_note(*snapshot.dirty, snapshot.dirty_since_published))
              << "\n";
  }
}

// Why the live snapshot of a row that says it published one cannot be
// read, or nullopt when it can (or the row claims none).
std::optional<std::string> unreadable_snapshot(const registry::RegisteredRepo& row) {
  using registry::RunStatus;
  if (row.status != registry::text(RunStatus::indexed) &&
      row.status != registry::text(RunStatus::partial) &&
      row.status != registry::text(RunStatus::degraded)) {
    return std::nullopt;
  }
  try {
    auto path = keeper::live_snapshot_path(row.slug, std::nullopt);
    if (!path) return "no snapshot is published (the pointer file is missing)";
    keeper::open_checked_snapshot(*path);
  } catch (const keeper::SnapshotUnreadableError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace

int cmd_status(const Options& args) {
  auto row = registered_row_or_report(args.slug);
  if (!row) return 1;
  const std::string& slug = row->slug;
  const std::optional<std::string> unreadable = unreadable_snapshot(*row);
  std::cout << "slug: " << row->slug << "\n"
            << "path: " << visible(row->path) << "\n"
            << "language: " << visible(row->language) << "\n"
            << "status: " << (unreadable ? "unreadable" : visible(row->status)) << "\n"
            << "commit: " << visible(or_dash(row->commit_sha)) << "\n";
  print_freshness(*row);
  std::cout << "last_indexed: " << clock::isoformat(row->last_indexed) << "\n"
            << "scipEnabled: " << (row->scip_enabled ? "true" : "false") << "\n"
            << "scipState: "
            << visible(row->scip_state && !row->scip_state->empty() ? *row->scip_state : "unknown")
            << "\n";
  print_scip_pending(*row);
  if (row->scip_failure_reason && !row->scip_failure_reason->empty()) {
    std::cout << "scipFailure: " << visible(*row->scip_failure_reason) << "\n";
  }
  std::cout.flush();
  print_syntax_counts(slug);
  print_unsearched_files(slug);
  std::cout << "semantic: "
            << (row->semantic_indexed_at ? clock::isoformat(*row->semantic_indexed_at) : "-")
            << "\n";
  if (const auto table = semantic::read_table_summary(config::lancedb_dir(), slug)) {
    std::cout << "semanticChunks: " << table->chunks << "\n"
              << "semanticTruncated: " << semantic::truncation_note(table->truncated, table->chunks)
              << "\n"
              << "semanticModel: " << visible(table->model) << "\n";
  }
  const Json side = server::semantic_status(slug, config::data_dir());
  // Turned off, the side is told as the run told it, unless an embedding
  // begun before still runs.
  const bool off = !row->semantic_enabled && side["state"] != "in progress";
  std::cout << "semanticState: "
            << (off ? foreman::semantic_off_text(slug) : semantic_state_line(side)) << "\n";
  if (side.contains("precision")) {
    std::cout << "semanticPrecision: " << side["precision"].get<std::string>() << "\n";
  }

  if (unreadable) {
    std::cout << "snapshot: " << visible(*unreadable) << "\n"
              << "recovery: publish a fresh snapshot with: dravik reindex " << slug << "\n";
  }
  auto hint = registry::recovery_for(*row);
  bool has_origin = row->status_origin && !row->status_origin->empty();
  bool has_reason = row->status_reason && !row->status_reason->empty();
  if (has_origin || has_reason || hint) {
    std::cout << "origin: " << visible(registry::origin_of(*row)) << "\n"
              << "cause: " << visible(reason_or_status(*row)) << "\n";
    if (hint) std::cout << "recovery: " << *hint << "\n";
  }
  if (row->status_stderr && !row->status_stderr->empty()) {
    auto lines = text::splitlines(*row->status_stderr);
    size_t first = lines.size() > STDERR_TAIL_LINES ? lines.size() - STDERR_TAIL_LINES : 0;
    std::cout << "\n";
    for (size_t i = first; i < lines.size(); ++i) std::cout << visible(lines[i]) << "\n";
    std::error_code ec;
    const std::filesystem::path log = config::index_log(slug);
    if (std::filesystem::is_regular_file(log, ec)) {
      std::cout << "full log: " << visible(log.string()) << "\n";
    } else if (first > 0) {
      std::cout << "full log: not kept — dravik reindex " << slug
                << " runs it again and shows all of it\n";
    }
  }
  return 0;
}

}  // namespace dravik::commands
