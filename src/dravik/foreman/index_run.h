// One indexing run of one repository, under the repository's build lock
// (and the lock of its path).
//
// The run reads HEAD, settles the slug and the persisted choices, announces
// itself in the registry, then in a private scratch directory captures the
// tracked sources (those git vouches for unchanged since the previous run
// are neither read nor copied: that run left their hashes beside its
// snapshots); every later stage reads what capture took, so a file that
// changes during the run is indexed as captured, and the run says so and
// leaves the change to the next run. It then builds the zoekt shards apart
// (or keeps the live ones when they already hold this commit as the build
// would write it) on a thread of its own, while it builds the syntax
// baseline, optionally attempts SCIP and optionally prepares the semantic
// stage's chunks. A SCIP attempt or a zoekt build that cannot be had
// degrades the run; the declarations are published all the same. Once the
// zoekt stage has ended too, it finalizes the snapshot database, updates the
// package graph, publishes the snapshot by flipping its pointer and then
// installs the new shards, which record the commit they hold, so readers can
// leave out what is not the live snapshot's (search/out_of_step.h), and tells
// which files changed since capture. Only then does it record the final
// status and retire superseded snapshots, and let go of the build lock: the
// embedding follows under a lock of its own (embedding.h), so the next run's
// snapshot never waits for it. Last, it prints what the snapshot holds and
// lacks on standard error (run_summary.h).
// Test hooks: with DRAVIK_TEST_STOP_AFTER_CAPTURE or DRAVIK_TEST_STOP_AFTER_FLIP
// set in its environment, the run stops itself (SIGSTOP) right after capture
// (for a test to change the work tree) or right after the pointer flip (for
// a test to kill). Under an InterruptScope
// a Ctrl-C ends the run with Interrupted at the next checkpoint (between stages, files of the
// syntax build, batches of embedding), after the scratch is removed, the
// registry row put back and a line saying what stays live; a failure of the caller's stages waits
// for the zoekt stage to end before it is told. Runs on the caller's thread; the zoekt stage and
// the syntax build's parsers run on threads that end before it returns. DRAVIK_TIMING prints the
// run's stages (stage_timer.h): their laps cover it from the start of index_repo to the retirement
// of superseded snapshots, and the zoekt stage is told as running beside them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/config/config.h"
#include "dravik/foreman/embedding.h"
#include "dravik/foreman/run_log.h"
#include "dravik/foreman/run_summary.h"
#include "dravik/foreman/scip_follow.h"
#include "dravik/foreman/stage_timer.h"

namespace dravik::foreman {

// Failures of an indexing run that the command line catches by kind.
//
// MissingBinaryError is an IndexingError (a program of a step is not on
// PATH); NotAGitRepositoryError and UnsupportedLanguageError are unrelated to
// IndexingError and to each other. Each carries its message and nothing else.
DRAVIK_ERROR_KIND(IndexingError, Error);
DRAVIK_ERROR_KIND(MissingBinaryError, IndexingError);
DRAVIK_ERROR_KIND(NotAGitRepositoryError, Error);
DRAVIK_ERROR_KIND(UnsupportedLanguageError, Error);

struct IndexOptions {
  // Explicit slug; nullopt or empty derives it from the directory name.
  std::optional<std::string> slug;
  config::Root root;
  std::optional<std::string> scheme;
  std::optional<std::vector<std::string>> semantic_include;
  std::optional<std::string> language;
  std::optional<bool> scip;
  // Whether to build the semantic table; nullopt keeps the repository's
  // choice (on for a new one). Remembered as scip is.
  std::optional<bool> semantic;
  // A run of `watch`, whose outcome line says what the run's notes would:
  // the note that the embedding follows is left out.
  bool watch = false;
  // Where the run's log tee (run_log.h) is kept when the caller has lines of
  // its own to log after the run ("indexed <slug>", an error); without it
  // the tee ends with the run.
  std::unique_ptr<RunLogTee>* keep_run_log = nullptr;
};

// Indexes the work tree `repo_path` lies in (a subdirectory stands for its
// top level, with a note on standard error) and returns the slug it was
// published under; the slug defaults to the top level's name. Throws
// ValueError (unusable slug), jobs::BuildLockHeld, NotAGitRepositoryError,
// UnsupportedLanguageError (a persisted override no longer supported),
// IndexingError (every failure of the staged run, with the cause nested) and
// Interrupted.
std::string index_repo(const std::filesystem::path& repo_path, const IndexOptions& options = {});

// What a run leaves once its snapshot is live and the build lock is let go.
struct Publication {
  std::string slug;
  std::string commit;  // the commit of the published snapshot
  config::Root root;
  // The new snapshot's embedding, for embed_newest(); null when the run has
  // nothing to embed (no semantic stage, or it could not be prepared).
  std::unique_ptr<Embedding> embedding;
  // The SCIP data the snapshot was published without, for follow_scip()
  // before the embedding; nullopt when nothing is pending.
  std::optional<ScipFollow> scip;
  // What the snapshot holds and lacks; nullopt when it could not be read.
  std::optional<RunSummary> summary;
  // The run's log tee (null when IndexOptions::keep_run_log keeps it) and
  // timer, for what the caller does next.
  std::unique_ptr<RunLogTee> log;
  StageTimer timer;
};

// index_repo() up to the release of the build lock; throws as it does. The
// caller follows with SCIP (follow_scip()) and embeds (embed_newest()), on
// any thread, and prints the summary.
Publication publish_snapshot(const std::filesystem::path& repo_path,
                             const IndexOptions& options = {});

// Prints `published.summary` on standard error, with the chunks of the
// repository's vector table when `table_installed`, else saying that the
// embedding follows when `embedding_follows`.
void print_run_summary(const Publication& published, bool table_installed,
                       bool embedding_follows = false);

}  // namespace dravik::foreman
