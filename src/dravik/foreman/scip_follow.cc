#include "dravik/foreman/scip_follow.h"

#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "dravik/base/interrupt.h"
#include "dravik/base/uuid.h"
#include "dravik/declbase/capture.h"
#include "dravik/declbase/finalize.h"
#include "dravik/declbase/merge.h"
#include "dravik/declbase/snapshot_facts.h"
#include "dravik/declbase/source_vouchers.h"
#include "dravik/declbase/tables.h"
#include "dravik/foreman/language.h"
#include "dravik/foreman/scip/carried_rows.h"
#include "dravik/foreman/scip/reuse.h"
#include "dravik/foreman/still_running.h"
#include "dravik/git/short_sha.h"
#include "dravik/graph/graph_store.h"
#include "dravik/graph/package_graph.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/keeper/publication.h"
#include "dravik/keeper/snapshot_pointer.h"
#include "dravik/registry/registry.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;
using registry::RunStatus;
using registry::ScipState;

// A scratch directory of the follower, removed with the object.
struct Scratch {
  fs::path dir = config::make_scratch_dir("scip");
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    config::remove_scratch_dir(dir, ignored);
  }
};

// The live snapshot's path; nullopt when none can be read.
std::optional<fs::path> live_snapshot(const ScipFollow& follow) {
  try {
    return keeper::live_snapshot_path(follow.slug, follow.root);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Whether the snapshot at `path` waits for its SCIP data.
bool is_pending(const fs::path& path) {
  try {
    auto db = sqlite::Database::open_readonly(path, true);
    return declbase::read_snapshot_facts(db).scip_state == registry::text(ScipState::pending);
  } catch (const std::exception&) {
    return false;
  }
}

// The build lock with the publication lock around it, waited for: a run
// holds the build lock only until it has published. The publication lock
// is held only while the build lock is tried or held, so a run refused the
// build lock while it is held waits (jobs::build_lock_for_run) only for
// this short hold.
struct PublicationLocks {
  std::optional<jobs::BuildLock> publication;
  std::optional<jobs::BuildLock> build;
};

PublicationLocks wait_for_build_lock(const ScipFollow& follow) {
  for (;;) {
    PublicationLocks locks;
    try {
      locks.publication.emplace(jobs::scip_publish_lock(follow.slug, follow.root));
      locks.build.emplace(jobs::build_lock(follow.slug, follow.root));
      return locks;
    } catch (const jobs::BuildLockHeld&) {
    }
    locks.publication.reset();
    throw_if_interrupted();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Closes a connection after making its file self-contained (no WAL beside it).
void close_for_copy(sqlite::Database& db) {
  db.exec("PRAGMA journal_mode=DELETE");
  db.close();
}

// What one pass over the live snapshot came to.
enum class Pass {
  published,   // the snapshot with its SCIP data is live
  superseded,  // a newer snapshot went live first: start over on it
  carried,     // so, and it took the attempt's rows of the files it left alone
  ended,       // nothing more to do now (not pending, or the attempt cannot follow)
};

// The snapshot a pass follows, as it reads it.
struct Followed {
  fs::path path;
  std::string commit;
  std::string source_hash;
};

// The database to publish after `attempt` for `followed`: the converted
// tables with the followed snapshot's syntax tables, or, when the attempt
// failed, a copy of the followed snapshot's declaration tables and the SCIP
// rows it carried with the failed state, which remembers the failure unless
// a signal killed the indexer (the next run tries again). Sets `has_nav`.
fs::path finalized_database(const Followed& followed, ScipAttempt& attempt,
                            const std::optional<ScipInputs>& inputs, const fs::path& scratch,
                            bool& has_nav) {
  const declbase::FinalizeOptions finalize{uuid4_hex(), followed.commit,
                                           clock::isoformat(clock::now()), followed.source_hash,
                                           std::string(registry::text(attempt.state))};
  if (attempt.db_path) {
    auto conn = sqlite::Database::open(*attempt.db_path);
    if (sqlite::has_table(conn, "chunks") && sqlite::has_table(conn, "mentions")) {
      declbase::copy_syntax_tables(followed.path, conn);
      declbase::finalize_snapshot(conn, finalize);
      has_nav = index_has_navigation_data(conn);
      close_for_copy(conn);
      return *attempt.db_path;
    }
    attempt = attempt_from_text(
        "scip expt-convert produced no chunks/mentions tables — the converted SCIP database "
        "cannot be navigated",
        ScipState::failed);
  }
  const fs::path copy = scratch / "followed-syntax.db";
  fs::remove(copy);
  {
    auto source = sqlite::Database::open_readonly(followed.path, true);
    auto vacuum = source.prepare("VACUUM INTO ?");
    vacuum.bind_text(1, copy.string());
    vacuum.step();
  }
  auto conn = sqlite::Database::open(copy);
  keep_declaration_and_carried_tables(conn);
  declbase::FinalizeOptions failed = finalize;
  failed.scip_state = registry::text(attempt.state);
  declbase::finalize_snapshot(conn, failed);
  close_for_copy(conn);
  if (inputs && !attempt.killed_by_signal) record_scip_failure(copy, *inputs, attempt);
  return copy;
}

// The registry row of the followed commit after `attempt`: the run's status
// worsened by what the attempt came to.
void record_in_registry(const ScipFollow& follow, const Followed& followed,
                        const ScipAttempt& attempt, bool has_nav) {
  registry::Registry registry(config::registry_db(follow.root));
  const std::optional<registry::RegisteredRepo> row = registry.get(follow.slug);
  if (!row) return;
  const bool degraded = row->status == registry::text(RunStatus::degraded);
  if (attempt.state == ScipState::available) {
    RunStatus status = RunStatus::indexed;
    if (degraded) {
      status = RunStatus::degraded;
    } else if (row->status == registry::text(RunStatus::partial) || !has_nav) {
      status = RunStatus::partial;
    }
    registry.record_scip_follow(follow.slug, followed.commit, {ScipState::available}, status,
                                row->status_reason);
    return;
  }
  std::optional<std::string> reason = attempt.reason;
  if (degraded && row->status_reason) {
    reason = reason ? *reason + "; " + *row->status_reason : *row->status_reason;
  }
  registry.record_scip_follow(follow.slug, followed.commit,
                              {attempt.state, attempt.reason, attempt.stderr_text, followed.commit},
                              RunStatus::degraded, reason);
}

// Whether the live snapshot at `live` is `followed`, or a newer generation
// of its commit and sources that still waits for its SCIP data (a second
// run of an unchanged commit): the attempt's tables are then its own.
bool still_followed(const fs::path& live, const Followed& followed) {
  if (live.filename() == followed.path.filename()) return true;
  try {
    auto db = sqlite::Database::open_readonly(live, true);
    const declbase::SnapshotFacts facts = declbase::read_snapshot_facts(db);
    return facts.commit_sha == followed.commit && facts.source_hash == followed.source_hash &&
           facts.scip_state == registry::text(ScipState::pending);
  } catch (const std::exception&) {
    return false;
  }
}

// Graph edges of the published snapshot at `path` when it holds SCIP rows.
void populate_graph(const ScipFollow& follow, const fs::path& path) {
  auto conn = sqlite::Database::open_readonly(path, true);
  if (!declbase::has_scip_tables(conn)) return;
  graph::GraphStore graph(config::registry_db(follow.root));
  graph::populate_graph_for_repo(graph, follow.slug, conn);
}

void retire_superseded(const ScipFollow& follow, const std::string& published) {
  try {
    keeper::retire_superseded_snapshots(follow.slug, follow.root, published);
  } catch (const std::exception& e) {
    std::cerr << "warning: retiring superseded snapshots for " << follow.slug << " failed — "
              << e.what() << ". The next successful index cleans them up.\n";
  }
}

// Publishes `final_db` as the snapshot of `followed`'s commit, under the
// build lock and only while still_followed(); false when not.
bool publish_followed(const ScipFollow& follow, const Followed& followed, const fs::path& final_db,
                      const ScipAttempt& attempt, bool has_nav, std::string& published) {
  const PublicationLocks locks = wait_for_build_lock(follow);
  const std::optional<fs::path> live = live_snapshot(follow);
  if (!live || !still_followed(*live, followed)) return false;
  std::string generation;
  {
    auto db = sqlite::Database::open_readonly(final_db, false);
    generation = declbase::read_snapshot_facts(db).generation.value_or(uuid4_hex());
  }
  published = keeper::snapshot_name(followed.commit, generation);
  const fs::path target = config::index_dir(follow.slug, follow.root);
  const keeper::SnapshotMetadata metadata{follow.slug, followed.commit, clock::now(), generation,
                                          followed.source_hash};
  keeper::move_snapshot(final_db, target, published, metadata);
  keeper::publish_atomically(target, published);
  populate_graph(follow, target / published);
  record_in_registry(follow, followed, attempt, has_nav);
  retire_superseded(follow, published);
  return true;
}

// The snapshot that went live while the attempt for an older one ran, when
// it waits for its SCIP data.
struct Newest {
  fs::path path;
  declbase::SnapshotFacts facts;
};

std::optional<Newest> pending_newest(const ScipFollow& follow) {
  const std::optional<fs::path> live = live_snapshot(follow);
  if (!live) return std::nullopt;
  try {
    auto db = sqlite::Database::open_readonly(*live, true);
    declbase::SnapshotFacts facts = declbase::read_snapshot_facts(db);
    if (facts.scip_state != registry::text(ScipState::pending) || !facts.commit_sha ||
        !facts.source_hash) {
      return std::nullopt;
    }
    return Newest{*live, std::move(facts)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Publishes onto the newest live snapshot, while it waits for its SCIP
// data, the rows `final_db` (the available attempt for an older snapshot)
// holds for the files the newest left as they were, as a run carries them
// (scip/carried_rows.h), with what the attempt kept for the next one: a
// new generation of the newest commit, still pending for the other files.
// Returns how many files stay pending; nullopt when the newest is not
// pending or went by meanwhile (nothing is published then).
std::optional<std::size_t> publish_onto_newest(const ScipFollow& follow, const fs::path& final_db,
                                               const std::string& language, const fs::path& scratch,
                                               std::string& published) {
  for (int tries = 0; tries < 3; ++tries) {
    const std::optional<Newest> newest = pending_newest(follow);
    if (!newest) return std::nullopt;
    const fs::path carried = scratch / "onto-newest.db";
    fs::remove(carried);
    std::size_t pending = 0;
    const std::string generation = uuid4_hex();
    try {
      {
        auto attempt_db = sqlite::Database::open_readonly(final_db, true);
        pending = carry_scip_rows(attempt_db, newest->path, language, carried);
      }
      carry_kept_scip_index(final_db, carried);
      auto conn = sqlite::Database::open(carried);
      declbase::copy_syntax_tables(newest->path, conn);
      declbase::finalize_snapshot(
          conn, {generation, *newest->facts.commit_sha, clock::isoformat(clock::now()),
                 *newest->facts.source_hash, std::string(registry::text(ScipState::pending))});
      close_for_copy(conn);
    } catch (const std::exception&) {
      // The newest retired under us is a newer one's doing: try that.
      if (live_snapshot(follow) != newest->path) continue;
      throw;
    }
    const PublicationLocks locks = wait_for_build_lock(follow);
    if (live_snapshot(follow) != newest->path) continue;
    published = keeper::snapshot_name(*newest->facts.commit_sha, generation);
    const fs::path target = config::index_dir(follow.slug, follow.root);
    const keeper::SnapshotMetadata metadata{follow.slug, *newest->facts.commit_sha, clock::now(),
                                            generation, *newest->facts.source_hash};
    keeper::move_snapshot(carried, target, published, metadata);
    keeper::publish_atomically(target, published);
    populate_graph(follow, target / published);
    retire_superseded(follow, published);
    return pending;
  }
  return std::nullopt;
}

// What a superseded pass hands to the next: its finalized database, whose
// kept indexes the next attempt may take.
struct Handover {
  std::optional<Scratch> scratch;
  std::optional<fs::path> db;
};

// What the attempt for `inputs` may take: what the handover or else the
// followed snapshot keeps, when made by the same programs from the same
// settings.
KeptScipIndex kept_for(const std::optional<ScipInputs>& inputs, sqlite::Database& followed,
                       const Handover& handover) {
  if (!inputs) return {};
  if (handover.db) {
    auto own = sqlite::Database::open_readonly(*handover.db, true);
    if (previous_scip_extendable(own, *inputs)) {
      return {kept_python_index(own), kept_typescript_index(own), kept_java_index(own),
              kept_conversion(own)};
    }
  }
  if (!previous_scip_extendable(followed, *inputs)) return {};
  return {kept_python_index(followed), kept_typescript_index(followed), kept_java_index(followed),
          kept_conversion(followed)};
}

Pass follow_once(const ScipFollow& follow, std::shared_ptr<const RunCapture> capture,
                 const fs::path& live, Handover& handover, std::string& published) {
  Followed followed{live, "", ""};
  // Open for the whole pass: the followed file stays readable through it
  // when a newer run retires it meanwhile.
  auto held = sqlite::Database::open_readonly(live, true);
  {
    const declbase::SnapshotFacts facts = declbase::read_snapshot_facts(held);
    if (facts.scip_state != registry::text(ScipState::pending) || !facts.commit_sha ||
        !facts.source_hash) {
      return Pass::ended;
    }
    followed.commit = *facts.commit_sha;
    followed.source_hash = *facts.source_hash;
  }
  std::optional<registry::RegisteredRepo> row =
      registry::Registry(config::registry_db(follow.root)).get(follow.slug);
  if (!row || !indexer_for(row->language)) return Pass::ended;

  std::optional<Scratch> own;
  fs::path scratch;
  declbase::SourceManifest manifest;
  if (capture && capture->manifest.source_hash == followed.source_hash) {
    scratch = capture->dir;
    manifest = capture->manifest;
  } else {
    scratch = own.emplace().dir;
    manifest = declbase::capture_sources(
        follow.repo_path, scratch,
        declbase::read_source_vouchers(config::source_vouchers_file(follow.slug, follow.root)));
  }
  if (manifest.source_hash != followed.source_hash) {
    std::cerr << "note: " << follow.slug << ": the work tree no longer holds the sources of the "
              << "snapshot of " << git::short_sha(followed.commit)
              << " — it stays live with precise navigation (SCIP) pending; the next run brings "
                 "it: dravik index "
              << follow.repo_path.string() << "\n";
    return Pass::ended;
  }
  const std::optional<ScipInputs> inputs =
      current_scip_inputs(follow.repo_path, row->language, row->scheme_override, manifest);
  const KeptScipIndex kept = kept_for(inputs, held, handover);
  declbase::copy_vouched_sources(follow.repo_path, manifest, scratch);
  // The indexer is said to run, and still to run every 30 s, only once
  // one starts: an attempt that takes every kept index runs none.
  const std::string indexer = indexer_for(row->language)->front();
  ScipAttempt attempt;
  bool indexer_ran = false;
  {
    std::optional<StillRunning> running;
    std::once_flag started;
    const IndexerStarting starting = [&] {
      std::call_once(started, [&] {
        running.emplace(std::cerr, "note: scip", indexer);
        indexer_ran = true;
      });
    };
    attempt = attempt_scip(follow.repo_path, row->language, row->scheme_override, follow.slug,
                           scratch, manifest, kept, starting);
  }
  throw_if_interrupted();
  if (inputs && attempt.db_path) record_scip_inputs(*attempt.db_path, *inputs);
  // A newer run may have retired the followed file meanwhile: a newer
  // generation of the same commit and sources holds the same declarations,
  // else the held connection still reads it.
  if (!fs::exists(followed.path)) {
    const std::optional<fs::path> now = live_snapshot(follow);
    if (now && still_followed(*now, followed)) {
      followed.path = *now;
    } else {
      followed.path = scratch / "followed-retired.db";
      fs::remove(followed.path);
      auto vacuum = held.prepare("VACUUM INTO ?");
      vacuum.bind_text(1, followed.path.string());
      vacuum.step();
    }
  }
  bool has_nav = false;
  const fs::path final_db = finalized_database(followed, attempt, inputs, scratch, has_nav);
  if (publish_followed(follow, followed, final_db, attempt, has_nav, published)) {
    if (attempt.state != ScipState::available) {
      warn_scip_failed(std::cerr, follow.slug, follow.repo_path, attempt, false);
    } else {
      std::cerr << "note: " << follow.slug << ": precise navigation (SCIP) for the snapshot of "
                << git::short_sha(followed.commit) << " is live";
      if (!indexer_ran) {
        std::cerr << " — from " << indexer << "'s last run, as none of its inputs changed";
      }
      std::cerr << "\n";
    }
    return Pass::published;
  }
  handover.scratch.emplace();
  handover.db = handover.scratch->dir / "followed.db";
  fs::rename(final_db, *handover.db);
  if (attempt.state != ScipState::available) return Pass::superseded;
  const std::optional<std::size_t> pending =
      publish_onto_newest(follow, *handover.db, row->language, handover.scratch->dir, published);
  if (!pending) return Pass::superseded;
  std::cerr << "note: " << follow.slug << ": a newer snapshot went live meanwhile — it takes "
            << "precise navigation (SCIP) of " << git::short_sha(followed.commit)
            << " for the files it left as they were; that of " << *pending
            << (*pending == 1 ? " changed file" : " changed files") << " follows\n";
  return Pass::carried;
}

// follow_once(), where a failure that is not an interrupt ends the pass
// with a warning: what is published stays live, and the next run tries
// again. A snapshot retired under the pass is a newer one's doing: the
// pass then starts over.
Pass guarded_pass(const ScipFollow& follow, std::shared_ptr<const RunCapture> capture,
                  const fs::path& live, Handover& handover, std::string& published) {
  try {
    return follow_once(follow, std::move(capture), live, handover, published);
  } catch (const Interrupted&) {
    throw;
  } catch (const std::exception& e) {
    const std::optional<fs::path> now = live_snapshot(follow);
    if (now && now->filename() != live.filename()) return Pass::superseded;
    std::cerr << "warning: " << follow.slug << ": the SCIP run failed: " << e.what()
              << " — the snapshot stays live with precise navigation (SCIP) pending; the next "
                 "run tries again: dravik index "
              << follow.repo_path.string() << "\n";
    return Pass::ended;
  }
}

}  // namespace

RunCapture::~RunCapture() {
  std::error_code ignored;
  if (owned) config::remove_scratch_dir(dir, ignored);
}

std::optional<std::string> follow_scip(const ScipFollow& follow) {
  std::shared_ptr<const RunCapture> capture = follow.capture;
  std::optional<std::string> published;
  std::optional<fs::path> ended_on;
  for (;;) {
    std::optional<jobs::BuildLock> lock =
        jobs::lock_unless_held([&] { return jobs::scip_lock(follow.slug, follow.root); });
    if (!lock) {
      const jobs::LockProbe holder = jobs::scip_lock_state(follow.slug, follow.root);
      std::cerr << "note: " << follow.slug << ": a SCIP run already under way";
      if (holder.pid) std::cerr << " (pid " << *holder.pid << ")";
      std::cerr << " takes up the snapshot of " << git::short_sha(follow.commit)
                << " — text and declarations serve it now; dravik status " << follow.slug
                << " shows the SCIP run\n";
      return published;
    }
    config::sweep_stale_scratch_dirs("scip");
    Handover handover;
    try {
      for (;;) {
        const std::optional<fs::path> live = live_snapshot(follow);
        if (!live) break;
        std::string name;
        // The run's capture serves one attempt: the next reads the work tree.
        const Pass pass =
            guarded_pass(follow, std::exchange(capture, nullptr), *live, handover, name);
        if (pass == Pass::published || pass == Pass::carried) published = name;
        if (pass == Pass::carried) continue;
        if (pass == Pass::superseded) {
          std::cerr << "scip: a newer snapshot went live meanwhile — the SCIP run starts over on "
                       "it\n";
          continue;
        }
        ended_on = pass == Pass::ended ? live : std::nullopt;
        if (pass == Pass::ended) break;
      }
    } catch (const Interrupted&) {
      std::cerr << "note: interrupted — the snapshot of " << git::short_sha(follow.commit)
                << " stays live (text and declarations serve it) with precise navigation (SCIP) "
                   "pending — dravik index "
                << follow.repo_path.string() << " brings it\n";
      throw;
    }
    lock.reset();
    // A run that published while the lock was held left its snapshot to
    // this one.
    const std::optional<fs::path> live = live_snapshot(follow);
    if (!live || live == ended_on || !is_pending(*live)) return published;
  }
}

std::optional<Timestamp> scip_follow_since(std::string_view slug, const config::Root& root) {
  if (!jobs::scip_lock_state(slug, root).held) return std::nullopt;
  struct stat info;
  if (::stat(config::scip_lockfile(slug, root).c_str(), &info) != 0) return std::nullopt;
  return clock::from_epoch_seconds(static_cast<double>(info.st_mtim.tv_sec) +
                                   static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

std::int64_t scip_pending_files(sqlite::Database& snapshot, const std::string& language) {
  if (auto carried = carried_pending_files(snapshot)) {
    return static_cast<std::int64_t>(carried->size());
  }
  auto counts = snapshot.prepare(
      "SELECT language, COUNT(*) FROM syntax_files WHERE in_scope = 1 GROUP BY language");
  std::int64_t files = 0;
  while (counts.step()) {
    if (!counts.column_is_null(0) && repository_language(counts.column_text(0)) == language) {
      files += counts.column_int64(1);
    }
  }
  return files;
}

void warn_scip_failed(std::ostream& out, const std::string& slug, const fs::path& repo_path,
                      const ScipAttempt& attempt, bool reused) {
  // A failed program's summary names it and tells why; the reason names its
  // command line instead.
  std::string why = attempt.summary ? *attempt.summary : attempt.reason.value_or("None");
  if (!why.ends_with('.')) why += '.';
  out << "warning: " << slug << ": SCIP enrichment " << registry::text(attempt.state) << " — "
      << why;
  if (reused) {
    out << " The indexer was not run again: the previous attempt failed so on the same "
           "commit, files, settings and programs; force a retry with: dravik index "
        << repo_path.string() << " --scip.";
  }
  if (attempt.killed_by_signal) out << " The next run tries it again.";
  out << " The syntax baseline and search were still published (exit-0 degraded).\n";
}

}  // namespace dravik::foreman
