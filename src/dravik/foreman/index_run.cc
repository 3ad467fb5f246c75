#include "dravik/foreman/index_run.h"

#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "dravik/base/clock.h"
#include "dravik/base/error.h"
#include "dravik/base/interrupt.h"
#include "dravik/base/uuid.h"
#include "dravik/declbase/build.h"
#include "dravik/declbase/capture.h"
#include "dravik/declbase/finalize.h"
#include "dravik/declbase/merge.h"
#include "dravik/declbase/snapshot_facts.h"
#include "dravik/declbase/source_vouchers.h"
#include "dravik/foreman/beside_stage.h"
#include "dravik/foreman/capture_notes.h"
#include "dravik/foreman/choices.h"
#include "dravik/foreman/embedding.h"
#include "dravik/foreman/failure_recording.h"
#include "dravik/foreman/language.h"
#include "dravik/foreman/run_log.h"
#include "dravik/foreman/run_summary.h"
#include "dravik/foreman/scip/attempt.h"
#include "dravik/foreman/scip/carried_rows.h"
#include "dravik/foreman/scip/reuse.h"
#include "dravik/foreman/scip_follow.h"
#include "dravik/foreman/semantic_stage.h"
#include "dravik/foreman/slug_guards.h"
#include "dravik/foreman/stage_progress.h"
#include "dravik/foreman/stage_timer.h"
#include "dravik/foreman/steps.h"
#include "dravik/foreman/still_running.h"
#include "dravik/foreman/work_tree.h"
#include "dravik/foreman/zoekt/shards.h"
#include "dravik/git/git.h"
#include "dravik/git/short_sha.h"
#include "dravik/graph/graph_store.h"
#include "dravik/graph/package_graph.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/jobs/semantic_progress.h"
#include "dravik/keeper/publication.h"
#include "dravik/keeper/snapshot_pointer.h"
#include "dravik/registry/registry.h"
#include "dravik/semantic/table_summary.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;
using registry::Registry;
using registry::RunStatus;
using registry::ScipState;

// The test hook DRAVIK_TEST_STOP_AFTER_FLIP: a run stops itself (SIGSTOP)
// right after its pointer flip, before the shards and the vector table of the
// new snapshot follow it, so that a test can kill it at the worst moment.
void stop_here_when_testing() {
  if (std::getenv("DRAVIK_TEST_STOP_AFTER_FLIP") != nullptr) ::raise(SIGSTOP);
}

// The test hook DRAVIK_TEST_STOP_AFTER_CAPTURE: a run stops itself (SIGSTOP)
// right after capture, before any stage reads what it captured, so that a
// test can change the work tree under it.
void stop_after_capture_when_testing() {
  if (std::getenv("DRAVIK_TEST_STOP_AFTER_CAPTURE") != nullptr) ::raise(SIGSTOP);
}

// What preparation settles for the rest of the run.
struct Prepared {
  std::string sha;
  // What git said of the tracked files as the run began: the language, the
  // capture and the stages after it take git's word from here.
  git::TrackedState git_state;
  std::unique_ptr<Registry> registry;  // open for the whole run; closes with it
  std::optional<std::string> language_override;
  std::string resolved_language;
  std::optional<std::string> scheme;
  std::vector<std::string> semantic_include;
  bool scip_enabled = true;
  bool semantic_enabled = true;
  std::optional<registry::RegisteredRepo> existing;
  bool scip_supported = false;
  bool attempt_scip = false;
};

// What the staged build hands to the outcome.
struct Staged {
  std::optional<std::string> versioned_name;
  bool published = false;
  std::optional<ScipAttempt> attempt;
  // What the attempt was made from; nullopt when it could not be told.
  std::optional<ScipInputs> scip_inputs;
  // The attempt's failure is the previous snapshot's, taken without running
  // the indexer again.
  bool scip_failure_reused = false;
  // The snapshot is published with its SCIP data pending: the attempt
  // follows publication (scip_follow.h), over the capture `manifest` tells.
  bool scip_pending = false;
  std::optional<declbase::SourceManifest> manifest;
  // The previous snapshot's SCIP rows of the files the commit left as they
  // were (scip/carried_rows.h), published with the pending state.
  std::optional<fs::path> carried_db;
  // How many files the carried rows leave pending.
  std::optional<std::size_t> carried_files;
  // The live snapshot's file, published again under this run's name: the
  // run would have built the same database but for its snapshot row's
  // generation and time.
  std::optional<fs::path> shared_db;
  bool syntax_gap = false;
  bool has_nav = false;
  size_t tracked = 0;
  // Why this run could not rebuild the text index (ZoektStage::failure).
  std::optional<std::string> text_search_failure;
  // The files git was told not to compare, as it said after publication.
  std::optional<git::UncheckedPaths> unchecked_after;
};

std::string unsupported_override_message(const std::string& slug, const std::string& override_) {
  std::string list;
  for (const auto& key : SCIP_LANGUAGES()) list += (list.empty() ? "'" : ", '") + key + "'";
  return "'" + slug + "' has a persisted language override '" + override_ +
         "' that is no longer supported (expected one of [" + list + "])";
}

// The live snapshot for reuse; an unreadable one is treated as absent, with
// a warning, so that this run can replace it.
std::optional<keeper::PublishedSnapshot> open_previous(const std::string& slug,
                                                       const config::Root& root) {
  try {
    return keeper::open_previous_snapshot(slug, root);
  } catch (const keeper::SnapshotUnreadableError& e) {
    std::cerr << "warning: " << slug << ": " << e.what()
              << " — it is not reused; this run publishes a fresh snapshot\n";
    return std::nullopt;
  }
}

Prepared prepare(const fs::path& repo_path, const std::string& slug, const std::string& sha,
                 const IndexOptions& options) {
  Prepared p;
  p.sha = sha;
  p.registry = std::make_unique<Registry>(config::registry_db(options.root));
  reject_duplicate_slug_for_path(*p.registry, slug, repo_path);
  reject_slug_bound_to_another_path(*p.registry, slug, repo_path);
  std::optional<std::string> resolved;
  try {
    p.git_state = git_tracked_state(repo_path);
    p.existing = p.registry->get(slug);
    p.language_override = resolve_language(p.existing, options.language);
    if (p.language_override) {
      if (!indexer_for(*p.language_override)) {
        throw UnsupportedLanguageError(unsupported_override_message(slug, *p.language_override));
      }
      resolved = *p.language_override;
    } else {
      try {
        resolved = detect_language(repo_path, git::listed_paths(p.git_state.stage_listing));
      } catch (const UnsupportedLanguageError&) {
        resolved = std::string(registry::UNKNOWN_LANGUAGE);
      }
    }
    p.scheme = resolve_scheme(p.existing, options.scheme);
    p.semantic_include = resolve_semantic_include(p.existing, options.semantic_include);
    p.scip_enabled = resolve_scip_enabled(p.existing, options.scip);
    p.semantic_enabled = resolve_semantic_enabled(p.existing, options.semantic);
    if (p.existing && p.existing->status == registry::text(RunStatus::indexing)) {
      // This run holds the lock, so the run that wrote "indexing" is gone.
      std::cerr << "note: " << slug
                << ": the previous run was interrupted before it finished; the snapshot live "
                   "before it stayed live\n";
      p.existing = registry::marked_interrupted(std::move(*p.existing));
    }
  } catch (const std::exception& e) {
    record_failure_best_effort(*p.registry, slug, repo_path,
                               resolved.value_or(std::string(registry::UNKNOWN_LANGUAGE)),
                               failure_reason(e), e.what());
    throw;
  }
  p.resolved_language = *resolved;
  p.scip_supported = indexer_for(p.resolved_language).has_value();
  p.attempt_scip = p.scip_enabled && p.scip_supported;

  registry::UpsertOptions announce;
  announce.scheme_override = p.scheme;
  announce.semantic_include = p.semantic_include;
  announce.language_override = p.language_override;
  announce.scip_enabled = p.scip_enabled;
  announce.semantic_enabled = p.semantic_enabled;
  // The commit stays the live snapshot's until this run publishes its own,
  // so a run that fails or is interrupted does not hide what is live.
  p.registry->upsert(slug, repo_path.string(), p.resolved_language,
                     keeper::live_snapshot_commit(slug, config::data_dir(options.root)),
                     registry::RunStatus::indexing, announce);
  return p;
}

// The stored SCIP state of a snapshot whose run has no usable converted
// database.
std::string baseline_scip_state(const Prepared& p, const Staged& s) {
  if (s.scip_pending) return std::string(registry::text(ScipState::pending));
  if (s.attempt) return std::string(registry::text(s.attempt->state));
  if (!p.scip_enabled) return std::string(registry::text(ScipState::disabled));
  return std::string(registry::text(ScipState::unsupported));
}

// Whether the snapshot row of `previous` names the commit, the sources and
// the SCIP state this run would write.
bool snapshot_row_says(sqlite::Database& previous, const std::string& sha,
                       const std::string& source_hash, std::string_view scip_state) {
  const declbase::SnapshotFacts facts = declbase::read_snapshot_facts(previous);
  return facts.commit_sha == sha && facts.source_hash == source_hash &&
         facts.scip_state == scip_state;
}

// Closes a connection after making its file self-contained (no WAL beside it).
void close_for_copy(sqlite::Database& db) {
  db.exec("PRAGMA journal_mode=DELETE");
  db.close();
}

// Writes the snapshot row into the database to publish and returns its path:
// the converted SCIP database with the syntax tables merged in, or the syntax
// database alone. A converted database without the navigation tables cannot
// carry SCIP data: the SCIP stage degrades instead of failing the run.
fs::path finalize_database(const Prepared& p, Staged& s, const fs::path& syntax_db,
                           declbase::FinalizeOptions finalize) {
  if (s.attempt && s.attempt->db_path) {
    const fs::path converted = *s.attempt->db_path;
    auto conn = sqlite::Database::open(converted);
    if (sqlite::has_table(conn, "chunks") && sqlite::has_table(conn, "mentions")) {
      finalize.scip_state = registry::text(s.attempt->state);
      // A syntax database that started from the previous snapshot carries
      // the reused converted tables already.
      if (converted != syntax_db) declbase::copy_syntax_tables(syntax_db, conn);
      declbase::finalize_snapshot(conn, finalize);
      s.has_nav = index_has_navigation_data(conn);
      close_for_copy(conn);
      return converted;
    }
    s.attempt = attempt_from_text(
        "scip expt-convert produced no chunks/mentions tables — the converted SCIP database "
        "cannot be navigated",
        ScipState::failed);
  }
  finalize.scip_state = baseline_scip_state(p, s);
  if (s.carried_db) {
    auto conn = sqlite::Database::open(*s.carried_db);
    declbase::copy_syntax_tables(syntax_db, conn);
    declbase::finalize_snapshot(conn, finalize);
    close_for_copy(conn);
    return *s.carried_db;
  }
  auto conn = sqlite::Database::open(syntax_db);
  declbase::finalize_snapshot(conn, finalize);
  close_for_copy(conn);
  return syntax_db;
}

// Tells the tracked files missing from the work tree, which the snapshot
// holds as removed files.
void note_missing_files(const std::string& slug, const declbase::SourceManifest& manifest) {
  const std::vector<std::string>& missing = manifest.missing_paths;
  if (missing.empty()) return;
  std::cerr << "note: " << slug << ": "
            << tracked_files(missing.size(), "is missing", "are missing") << " from the work tree ("
            << named_paths(missing)
            << ") — indexed as removed; git rm records the removal, git restore brings "
            << (missing.size() == 1 ? "it" : "them") << " back\n";
}

// Tells the tracked files that changed after capture: the snapshot holds
// them as captured, and the next run picks the change up. Not knowing costs
// only the note. Returns what git said of the work tree for the check, for
// the steps after it (nullopt when git could not be asked).
std::optional<git::TrackedState> note_changes_since_capture(
    const fs::path& repo_path, const std::string& slug, const declbase::SourceManifest& manifest) {
  std::optional<git::TrackedState> now;
  std::vector<std::string> changed;
  try {
    now = git_tracked_state(repo_path);
    changed = declbase::changed_since_capture(repo_path, manifest, *now);
  } catch (const std::exception& e) {
    std::cerr << "warning: " << slug
              << ": cannot tell what changed while the run read the files: " << e.what() << "\n";
    return now;
  }
  if (changed.empty()) return now;
  std::cerr << "note: " << slug << ": " << tracked_files(changed.size(), "changed", "changed")
            << " while the run read " << (changed.size() == 1 ? "it" : "them") << " ("
            << named_paths(changed)
            << ") — the snapshot holds them as they were captured; the next run picks up the "
               "change (dravik reindex "
            << slug << ")\n";
  return now;
}

// The SCIP stage (REQUIRES: s.scip_inputs settled): what the previous
// snapshot holds when it was made from the same inputs (its converted tables,
// or its failure unless this run was told to try SCIP again); else the
// snapshot is published with its SCIP data pending, carrying the previous
// snapshot's SCIP rows of the files the commit left as they were, and what
// the previous attempt kept for the attempt that follows.
// The previous snapshot's SCIP rows of the files the commit left as they
// were, into s.carried_db, when it holds any.
void carry_previous_rows(const Prepared& p, const std::string& slug, const fs::path& scratch,
                         const fs::path& syntax_db, keeper::PublishedSnapshot& previous,
                         Staged& s) {
  if (!holds_scip_rows_to_carry(previous.db)) return;
  s.carried_db = scratch / "carried.db";
  try {
    s.carried_files = carry_scip_rows(previous.db, syntax_db, p.resolved_language, *s.carried_db);
  } catch (const std::exception& e) {
    std::cerr << "warning: " << slug << ": cannot carry the previous snapshot's SCIP "
              << "rows: " << e.what()
              << " — the precise tools wait for the SCIP run that follows\n";
    s.carried_db.reset();
    s.carried_files.reset();
  }
}

void settle_scip_stage(const IndexOptions& options, const Prepared& p, const std::string& slug,
                       const fs::path& scratch, const fs::path& syntax_db,
                       keeper::PublishedSnapshot* previous, Staged& s) {
  if (s.scip_inputs && previous != nullptr) {
    if (auto reused = reuse_previous_scip(previous->db, *s.scip_inputs, scratch)) {
      s.attempt = std::move(reused);
      return;
    }
    if (options.scip != true) {
      if (auto failed = previous_scip_failure(previous->db, *s.scip_inputs)) {
        s.attempt = std::move(failed);
        s.scip_failure_reused = true;
        // The failure keeps what the previous snapshot carried.
        if (!s.shared_db) carry_previous_rows(p, slug, scratch, syntax_db, *previous, s);
        return;
      }
    }
  }
  s.scip_pending = true;
  if (s.shared_db || previous == nullptr) return;
  carry_previous_rows(p, slug, scratch, syntax_db, *previous, s);
  if (s.scip_inputs && previous_scip_extendable(previous->db, *s.scip_inputs)) {
    carry_kept_scip_index(previous->path, s.carried_db.value_or(syntax_db));
  }
}

void run_stages(const fs::path& repo_path, const std::string& slug, const IndexOptions& options,
                const Prepared& p, const fs::path& scratch, Embedding& embedding, Staged& s,
                StageTimer& timer) {
  const config::Root& root = options.root;
  const fs::path vouchers = config::source_vouchers_file(slug, root);
  // Each stage told every 30 s from the run's start.
  const auto stage = [&timer](std::string what, const ProgressCount* count = nullptr) {
    return StageProgress(std::cerr, std::move(what), count, "files", STAGE_PROGRESS_EVERY,
                         timer.started());
  };
  declbase::SourceManifest manifest;
  {
    ProgressCount captured;
    const StageProgress telling = stage("reading the tracked files", &captured);
    manifest = declbase::capture_sources(repo_path, p.git_state, scratch,
                                         declbase::read_source_vouchers(vouchers), &captured);
  }
  note_missing_files(slug, manifest);
  note_unusual_captures(slug, manifest);
  timer.lap("capture");
  stop_after_capture_when_testing();
  throw_if_interrupted();
  // zoekt reads the commit from git, the other stages the captured sources:
  // it runs beside them and is joined before anything is published.
  BesideStage<ZoektStage> zoekt_stage([&] {
    return build_zoekt_shards(repo_path, slug, p.sha, root, scratch, manifest.stage_listing);
  });
  const fs::path syntax_db = scratch / "syntax.db";
  std::optional<keeper::PublishedSnapshot> previous = open_previous(slug, root);
  sqlite::Database* previous_db = previous ? &previous->db : nullptr;
  std::optional<semantic::SemanticWork>& work = embedding.work;
  // While another run embeds, it takes up this snapshot: nothing is prepared
  // or chunked for it here, unless that run is gone by the time this one
  // publishes (embed_newest() prepares then).
  embedding.prepare_on_lock = p.semantic_enabled && jobs::embed_lock_state(slug, root).held;
  if (p.semantic_enabled && !embedding.prepare_on_lock) {
    std::string failure;
    const StageProgress telling = stage("choosing the files to embed");
    work = prepare_semantic_stage(repo_path, slug, root, p.semantic_include, &manifest, &failure);
    if (!failure.empty()) jobs::record_semantic_failure(slug, root, failure);
    timer.lap("semantic-prepare");
  }
  // The new table is installed only once the snapshot of its commit is live.
  if (work) {
    work->commit = p.sha;
    work->hold_table = true;
  }
  declbase::BuildOptions build;
  build.pool = &embedding.pool;
  build.previous = previous_db;
  build.repo_path = repo_path;
  if (work) {
    build.parse_for = semantic_parse_paths(*work);
    build.on_parsed = [&embedding](const declbase::ParsedFile& file) {
      collect_chunks(embedding.chunks, file);
    };
  }
  if (p.attempt_scip) {
    s.scip_inputs = current_scip_inputs(repo_path, p.resolved_language, p.scheme, manifest);
    // Converted tables made from the same inputs come along when the
    // syntax database starts as a copy of the previous snapshot.
    build.keep_other_tables =
        s.scip_inputs && previous && previous_scip_reusable(*previous_db, *s.scip_inputs);
  }
  // A run of the live snapshot's commit and sources may publish the live
  // file again when it holds the SCIP state this run would give it: the
  // converted tables reused, SCIP still pending, or no attempt.
  std::string shared_state = baseline_scip_state(p, s);
  if (build.keep_other_tables) {
    shared_state = registry::text(ScipState::available);
  } else if (p.attempt_scip) {
    shared_state = registry::text(ScipState::pending);
  }
  build.share_unchanged =
      previous && snapshot_row_says(*previous_db, p.sha, manifest.source_hash, shared_state);
  ProgressCount parsed;
  build.progress = &parsed;
  declbase::SyntaxBuildReport report;
  {
    const StageProgress telling = stage("reading the declarations", &parsed);
    report = declbase::build_declbase(syntax_db, manifest, build);
  }
  if (report.shares_previous) s.shared_db = previous->path;
  if (build.keep_other_tables && report.started_from_previous) {
    s.attempt = ScipAttempt{ScipState::available, std::nullopt, std::nullopt,
                            s.shared_db.value_or(syntax_db)};
  }
  timer.lap("syntax");
  throw_if_interrupted();
  s.syntax_gap = report.counts.failed || report.counts.partial || report.counts.skipped;

  if (p.attempt_scip && !s.attempt) {
    const StageProgress telling = stage("carrying the SCIP data of the previous snapshot over");
    settle_scip_stage(options, p, slug, scratch, syntax_db, previous ? &*previous : nullptr, s);
  }
  previous.reset();
  timer.lap("scip");
  throw_if_interrupted();

  const ZoektStage zoekt = [&] {
    const StageProgress telling = stage("building the text index");
    return zoekt_stage.join();
  }();
  s.tracked = zoekt.tracked;
  s.text_search_failure = zoekt.failure;
  timer.lap("zoekt-wait");
  timer.beside("zoekt", zoekt_stage.started(), zoekt_stage.ended());
  throw_if_interrupted();

  const std::string generation = uuid4_hex();
  s.versioned_name = keeper::snapshot_name(p.sha, generation);
  const Timestamp published_at = clock::now();
  const declbase::FinalizeOptions finalize{generation, p.sha, clock::isoformat(published_at),
                                           manifest.source_hash, ""};

  std::optional<StageProgress> finishing(std::in_place, std::cerr, "writing the snapshot", nullptr,
                                         "files", STAGE_PROGRESS_EVERY, timer.started());
  const fs::path final_db =
      s.shared_db ? *s.shared_db : finalize_database(p, s, syntax_db, finalize);
  if (s.shared_db && s.attempt) {
    auto conn = sqlite::Database::open_readonly(final_db, true);
    s.has_nav = index_has_navigation_data(conn);
  }
  if (s.attempt && s.attempt->state != ScipState::available && !s.attempt->killed_by_signal &&
      s.scip_inputs) {
    record_scip_failure(final_db, *s.scip_inputs, *s.attempt);
  }
  {
    graph::GraphStore graph(config::registry_db(root));
    if ((s.attempt && s.attempt->db_path) || s.carried_db) {
      auto conn = sqlite::Database::open_readonly(final_db, true);
      graph::populate_graph_for_repo(graph, slug, conn);
    } else {
      graph::clear_graph_edges_for_repo(graph, slug);
    }
  }

  finishing.reset();
  timer.lap("finalize");
  throw_if_interrupted();
  const fs::path target = config::index_dir(slug, root);
  const keeper::SnapshotMetadata metadata{slug, p.sha, published_at, generation,
                                          manifest.source_hash};
  if (s.shared_db) {
    keeper::link_snapshot(final_db, target, *s.versioned_name, metadata);
  } else {
    keeper::move_snapshot(final_db, target, *s.versioned_name, metadata);
  }
  keeper::publish_atomically(target, *s.versioned_name);
  s.published = true;
  try {
    declbase::write_source_vouchers(vouchers, manifest);
  } catch (const OsError&) {
    // Only a saving: the next run reads and hashes every file instead.
  }
  // The text index follows the snapshot, the vector table once embedding is
  // done; a reader that meets them a commit behind (in this instant, or
  // after a run killed here) leaves out what the new commit changed.
  stop_here_when_testing();
  if (zoekt.rebuilt) install_staged_shards(slug, root);
  timer.lap("publish");
  if (auto now = note_changes_since_capture(repo_path, slug, manifest)) {
    s.unchecked_after = std::move(now->unchecked);
  }
  if (s.scip_pending) s.manifest = std::move(manifest);
  timer.lap("changes-since-capture");
}

// The registry row and the notes of a run that published.
void record_outcome(const fs::path& repo_path, const std::string& slug, const Prepared& p,
                    const Staged& s) {
  std::optional<registry::ScipStageFields> stage;
  if (s.attempt && s.attempt->state == ScipState::available) {
    stage =
        registry::ScipStageFields{ScipState::available, std::nullopt, std::nullopt, std::nullopt};
  } else if (s.attempt) {
    stage = registry::ScipStageFields{s.attempt->state, s.attempt->reason, s.attempt->stderr_text,
                                      p.sha};
  } else if (s.scip_pending) {
    stage = registry::ScipStageFields{ScipState::pending, std::nullopt, std::nullopt, std::nullopt};
  } else if (!p.scip_enabled) {
    stage =
        registry::ScipStageFields{ScipState::disabled, std::nullopt, std::nullopt, std::nullopt};
  } else {
    stage =
        registry::ScipStageFields{ScipState::unsupported, std::nullopt, std::nullopt, std::nullopt};
  }

  const bool attempt_failed = s.attempt && s.attempt->state != ScipState::available;
  RunStatus final_status = RunStatus::indexed;
  if (attempt_failed || s.text_search_failure) {
    final_status = RunStatus::degraded;
  } else if (s.syntax_gap || (s.attempt && !s.has_nav)) {
    final_status = RunStatus::partial;
  }
  // One line: the SCIP failure, the text index's, or both.
  std::optional<std::string> degraded_reason;
  if (attempt_failed) degraded_reason = s.attempt->reason;
  if (s.text_search_failure) {
    const std::string text = "text search not rebuilt: " + *s.text_search_failure;
    degraded_reason = degraded_reason ? *degraded_reason + "; " + text : text;
  }

  registry::UpsertOptions row;
  row.scheme_override = p.scheme;
  row.semantic_include = p.semantic_include;
  row.language_override = p.language_override;
  row.status_reason = degraded_reason;
  row.scip_enabled = p.scip_enabled;
  row.semantic_enabled = p.semantic_enabled;
  row.scip_stage = stage;
  p.registry->upsert(slug, repo_path.string(), p.resolved_language, p.sha, final_status, row);
  p.registry->mark_tracked_files(slug, static_cast<std::int64_t>(s.tracked));

  if (attempt_failed) {
    warn_scip_failed(std::cerr, slug, repo_path, *s.attempt, s.scip_failure_reused);
  }
  if (s.text_search_failure) {
    std::cerr << "warning: " << slug << ": text search was not rebuilt — " << *s.text_search_failure
              << ". The declarations and SCIP were still published (exit-0 degraded); searchCode "
                 "has no text of this commit until a run rebuilds it: dravik reindex "
              << slug << "\n";
  }
  if (s.attempt && s.attempt->state == ScipState::available && !s.has_nav) {
    std::cerr << "warning: " << slug
              << " published with symbols but no navigable positions (chunks/mentions empty) — "
                 "per-file navigation will return no results. Check that the indexer emits "
                 "occurrence ranges and that scip is >= v0.9.0.\n";
  }
}

// What the published snapshot holds and what it lacks (run_summary.h), but
// for the semantic chunks; nullopt (after a warning) when the snapshot
// cannot be read for it.
std::optional<RunSummary> summarize(const fs::path& repo_path, const std::string& slug,
                                    const Prepared& p, const Staged& s, const config::Root& root) {
  RunSummary summary;
  try {
    const std::optional<fs::path> live = keeper::live_snapshot_path(slug, root);
    if (!live) return std::nullopt;
    auto db = sqlite::Database::open_readonly(*live, true);
    summary = read_run_summary(db);
  } catch (const std::exception& e) {
    std::cerr << "warning: " << slug << ": cannot summarize the published snapshot: " << e.what()
              << "\n";
    return std::nullopt;
  }
  summary.repository_language = p.resolved_language;
  summary.scip_state = baseline_scip_state(p, s);
  summary.text_search_failure = s.text_search_failure;
  summary.text_search_skips = live_text_search_skips(slug, root);
  summary.semantic_off = !p.semantic_enabled;
  summary.dirty =
      s.unchecked_after ? dirty_files(repo_path, *s.unchecked_after) : dirty_files(repo_path);
  return summary;
}

// What a Ctrl-C before the end of the locked run leaves live.
void say_interrupted(const fs::path& repo_path, const std::string& slug,
                     const std::optional<std::string>& live_before, const Prepared& p,
                     const Staged& s) {
  std::cerr << "note: interrupted — ";
  if (s.published) {
    std::cerr << "the snapshot of " << git::short_sha(p.sha)
              << " is live (text and symbol answers serve it); nothing was embedded for it";
  } else if (live_before) {
    std::cerr << "nothing new was published; the snapshot of " << git::short_sha(*live_before)
              << " stays live";
  } else {
    std::cerr << "nothing was published; " << slug << " has no snapshot yet";
  }
  std::cerr << " — dravik index " << repo_path.string() << " runs again\n";
}

// After an interrupt: the row says again what it said before the run
// announced itself (a first run's row says the run was interrupted), unless
// the new snapshot is already live, whose row then says it was interrupted.
void settle_interrupted_row(const std::string& slug, const Prepared& p, const Staged& s) {
  try {
    if (p.existing && !s.published) {
      p.registry->restore_status(*p.existing);
    } else {
      p.registry->mark_interrupted(slug);
    }
  } catch (const std::exception& e) {
    std::cerr << "warning: " << slug << ": cannot record the interrupted run: " << e.what() << "\n";
  }
}

Publication index_repo_locked(const fs::path& repo_path, const std::string& slug,
                              const std::string& sha, const IndexOptions& options,
                              StageTimer& timer) {
  config::sweep_stale_scratch_dirs("index");
  keeper::sweep_stale_temporaries(slug, options.root);
  const std::optional<std::string> live_before =
      keeper::live_snapshot_commit(slug, config::data_dir(options.root));
  Prepared p = prepare(repo_path, slug, sha, options);
  Staged s;
  auto embedding = std::make_unique<Embedding>(repo_path, slug, options.root);
  // The semantic stage reads its inputs from the capture in here, so the
  // embedding takes it over once the snapshot is live.
  std::optional<fs::path>& scratch = embedding->scratch;
  struct ScratchRemover {
    std::optional<fs::path>* dir;
    ~ScratchRemover() {
      std::error_code ignored;
      if (dir && *dir) config::remove_scratch_dir(**dir, ignored);
    }
  } remove_scratch{&scratch};
  try {
    scratch = config::make_scratch_dir("index");
    timer.lap("prepare");
    try {
      run_stages(repo_path, slug, options, p, *scratch, *embedding, s, timer);
    } catch (...) {
      discard_shard_staging(slug, options.root);
      throw;
    }
    record_outcome(repo_path, slug, p, s);
    // With semantic search turned off, an earlier run's failure to embed is
    // nothing left to mend.
    if (!p.semantic_enabled) jobs::clear_semantic_failure(slug, options.root);
    timer.lap("record");
  } catch (const Interrupted&) {
    settle_interrupted_row(slug, p, s);
    say_interrupted(repo_path, slug, live_before, p, s);
    throw;
  } catch (const std::exception& failure) {
    std::string reason = failure_reason(failure);
    if (s.published) {
      reason += " — the navigation snapshot is already live (" + *s.versioned_name +
                "); recording its registry state failed";
    }
    record_failure_best_effort(*p.registry, slug, repo_path, p.resolved_language, reason,
                               failure.what());
    raise_from_current(IndexingError(s.published ? reason : failure.what()));
  }

  try {
    keeper::retire_superseded_snapshots(slug, options.root, *s.versioned_name);
  } catch (const std::exception& e) {
    std::cerr << "warning: retiring superseded snapshots for " << slug << " failed — " << e.what()
              << ". The new snapshot is live and recorded; the next successful index cleans "
                 "them up.\n";
  }
  timer.lap("retire");
  Publication published;
  published.slug = slug;
  published.commit = p.sha;
  published.summary = summarize(repo_path, slug, p, s, options.root);
  const bool embeds = embedding->work || embedding->prepare_on_lock;
  if (s.scip_pending) {
    if (!options.watch) {
      std::cerr << "note: " << slug << ": the snapshot of " << git::short_sha(p.sha)
                << " is live — text search and declarations answer now";
      if (s.carried_files == 0) {
        // Only files the indexer does not read changed (a README, a
        // project file): every file keeps the previous commit's rows.
        std::cerr << ", and precise navigation (SCIP) from the previous commit's data until SCIP "
                     "has run for this one";
      } else if (s.carried_files) {
        std::cerr << ", and precise navigation (SCIP) of the files that did not change; that of "
                  << *s.carried_files
                  << (*s.carried_files == 1 ? " changed file" : " changed files") << " follows";
      } else {
        std::cerr << "; precise navigation (SCIP) follows";
      }
      std::cerr << (embeds ? ", then the semantic embedding" : "") << "\n";
    }
    published.scip =
        ScipFollow{repo_path, slug, options.root, p.sha,
                   std::make_shared<const RunCapture>(*scratch, std::move(*s.manifest), !embeds)};
    if (!embeds) remove_scratch.dir = nullptr;
  } else if (embeds && !options.watch) {
    std::cerr << "note: " << slug << ": the snapshot of " << git::short_sha(p.sha)
              << " is live — text and symbol answers are available now; semantic embedding "
                 "follows\n";
  }
  if (embeds) {
    embedding->snapshot = *s.versioned_name;
    embedding->include_prefixes = p.semantic_include;
    remove_scratch.dir = nullptr;
    published.embedding = std::move(embedding);
  } else if (published.scip) {
    scratch.reset();  // the SCIP follower's capture holds the directory now
  } else {
    config::remove_scratch_dir(*scratch);
    scratch.reset();
    timer.lap("scratch-removal");
  }
  return published;
}

}  // namespace

Publication publish_snapshot(const fs::path& repo_path, const IndexOptions& options) {
  StageTimer timer;
  const fs::path given = resolve_lenient(repo_path);
  // git names the work tree and its commit at once; when it cannot, each is
  // asked apart below, so that the failure says what is wrong.
  const std::optional<git::WorkTreeHead> located = git::work_tree_head(given);
  // A directory inside a work tree stands for the whole work tree: its
  // text index, registry row and remedies all name the top level.
  const fs::path resolved = located ? located->toplevel : work_tree_root(given);
  if (resolved != given) {
    std::cerr << "note: " << given.string() << " lies inside the work tree " << resolved.string()
              << "; indexing the whole work tree\n";
  }
  const std::string slug = config::repo_slug(
      options.slug && !options.slug->empty() ? *options.slug : resolved.filename().string());
  // A path that cannot be indexed fails before the lock, so it leaves no
  // lock file behind.
  const std::string sha = located ? located->head : git_head(resolved);
  jobs::BuildLock lock = jobs::build_lock_for_run(slug, options.root, [&] {
    std::cerr << "note: " << slug
              << ": the SCIP run publishes its snapshot — this run starts "
                 "once it has\n";
  });
  jobs::BuildLock path_lock = jobs::path_lock(resolved, options.root);
  std::unique_ptr<RunLogTee> own_log;
  std::unique_ptr<RunLogTee>& log = options.keep_run_log ? *options.keep_run_log : own_log;
  log = std::make_unique<RunLogTee>(slug, options.root);
  Publication published = index_repo_locked(resolved, slug, sha, options, timer);
  published.log = std::move(own_log);
  published.timer = timer;
  published.root = options.root;
  return published;
}

void print_run_summary(const Publication& published, bool table_installed, bool embedding_follows) {
  if (!published.summary) return;
  RunSummary summary = *published.summary;
  summary.embedding_follows = embedding_follows;
  if (table_installed) {
    if (auto table =
            semantic::read_table_summary(config::lancedb_dir(published.root), published.slug)) {
      summary.chunks = table->chunks;
    }
  }
  for (const std::string& line : summary_lines(published.slug, summary)) std::cerr << line << "\n";
}

// Brings the SCIP data `published` left pending (scip_follow.h); the
// embedding then follows the snapshot that has it, and the summary tells it.
void follow_scip_of(Publication& published) {
  if (!published.scip) return;
  const std::optional<std::string> followed = follow_scip(*published.scip);
  published.timer.lap("scip-follow");
  if (!followed || keeper::snapshot_commit(*followed) != published.scip->commit) return;
  if (published.embedding) published.embedding->follow_republished(followed);
  if (!published.summary) return;
  try {
    auto db = sqlite::Database::open_readonly(
        config::index_dir(published.slug, published.root) / *followed, true);
    // The snapshot's part is read again; what the run told stands.
    const RunSummary followed_part = read_run_summary(db);
    RunSummary& summary = *published.summary;
    summary.counts = followed_part.counts;
    summary.declarations = followed_part.declarations;
    summary.languages = followed_part.languages;
    summary.partial = followed_part.partial;
    summary.failed = followed_part.failed;
    summary.skipped = followed_part.skipped;
    summary.scip_state = declbase::read_snapshot_facts(db).scip_state;
  } catch (const std::exception&) {
    // The summary of the snapshot published first stands.
  }
}

std::string index_repo(const fs::path& repo_path, const IndexOptions& options) {
  Publication published = publish_snapshot(repo_path, options);
  follow_scip_of(published);
  published.scip.reset();  // and with it a capture only the follower held
  bool installed = false;
  if (published.embedding) {
    installed = embed_newest(*published.embedding);
    published.timer.lap("semantic");
  }
  print_run_summary(published, installed);
  if (published.embedding) {
    published.embedding.reset();
    published.timer.lap("scratch-removal");
  }
  return published.slug;
}

}  // namespace dravik::foreman
