// The SCIP stage once a snapshot is live, apart from the build lock, so that
// a commit's text and declarations never wait for the SCIP indexer.
//
// A run that would have to run the indexer publishes its snapshot with the
// SCIP state "pending" instead: it carries the previous snapshot's SCIP rows
// of the files the commit left as they were (scip/carried_rows.h), the
// syntax layer answers for the others, and the snapshot carries what the
// last attempt kept (scip/reuse.h), so the
// attempt that follows runs only what changed where the kept-index rules
// allow. The run then calls follow_scip(), which takes the repository's SCIP
// lock (jobs::scip_lock) and runs the attempt over the run's capture, or
// over a new capture of the work tree when that holds the sources of the
// live snapshot (a newer snapshot, a run that left it to this one). It publishes a
// second snapshot of the same commit, generation new, with the converted
// tables merged in (or, after a failed attempt, the syntax layer and the
// SCIP rows the followed snapshot carried, with the failure remembered as a
// run remembers it), under the build lock and only while the snapshot it
// followed, or a newer generation of its commit and sources, is live; the
// registry row of that commit then takes the attempt's state.
//
// When a snapshot of other sources went live meanwhile, an available
// attempt still publishes what it has: the newest, while pending, takes its
// rows of the files the newest left as they were (a new generation that
// stays pending for the others), and the holder then follows the newest,
// taking what its own attempt kept. So a file's precise data is live at
// most two attempts after the commit that changed it. A run that finds the lock taken
// leaves its snapshot to the holder, says so, and returns. The holder looks
// once more after it lets go of the lock, so a snapshot published while it
// held it is never left pending. When the work tree no longer holds the
// live snapshot's sources, the snapshot stays live and pending, and the
// next run completes it. A Ctrl-C
// (Interrupted) or a kill leaves what is published serving.
//
// Runs on the caller's thread (watch calls it from a background thread).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "dravik/base/clock.h"
#include "dravik/base/sqlite.h"
#include "dravik/config/config.h"
#include "dravik/declbase/manifest.h"
#include "dravik/foreman/scip/attempt.h"

namespace dravik::foreman {

// The sources a run captured into its scratch directory.
struct RunCapture {
  RunCapture(std::filesystem::path dir, declbase::SourceManifest manifest, bool owned)
      : dir(std::move(dir)), manifest(std::move(manifest)), owned(owned) {}
  // Removes `dir` when `owned`.
  ~RunCapture();
  RunCapture(const RunCapture&) = delete;
  RunCapture& operator=(const RunCapture&) = delete;

  const std::filesystem::path dir;
  const declbase::SourceManifest manifest;
  // Else the directory belongs to the run's embedding, which outlives the
  // follower.
  const bool owned;
};

// What a run that published a snapshot with its SCIP data pending leaves to
// follow_scip().
struct ScipFollow {
  std::filesystem::path repo_path;
  std::string slug;
  config::Root root;
  // The commit of the snapshot published pending, for the notes.
  std::string commit;
  // The run's capture: the first pass reads it instead of the work tree
  // when it holds the sources of the live snapshot, so that files changed
  // since capture do not keep SCIP from following.
  std::shared_ptr<const RunCapture> capture;
};

// Brings the SCIP data of the newest live snapshot, as above. Returns the
// file name of the snapshot it published last; nullopt when it published
// none (nothing pending, another run holds the lock, the attempt could not
// follow). Throws Interrupted after a line saying what stays live.
std::optional<std::string> follow_scip(const ScipFollow& follow);

// When the run that brings the SCIP data of `slug` took its lock; nullopt
// when none holds it.
std::optional<Timestamp> scip_follow_since(std::string_view slug, const config::Root& root);

// How many files of `snapshot` wait for their SCIP data while its state is
// pending: those it carries no SCIP rows for (scip/carried_rows.h), or,
// when it carries none, the in-scope files of the languages the indexer of
// the repository's `language` reads.
std::int64_t scip_pending_files(sqlite::Database& snapshot, const std::string& language);

// The warning of a SCIP attempt that failed, with "The indexer was not run
// again…" when `reused` (the previous attempt's failure was taken).
void warn_scip_failed(std::ostream& out, const std::string& slug,
                      const std::filesystem::path& repo_path, const ScipAttempt& attempt,
                      bool reused);

}  // namespace dravik::foreman
