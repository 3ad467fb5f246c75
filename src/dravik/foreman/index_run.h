// One indexing run of one repository, under the repository's build lock
// (and the lock of its path).
//
// The run reads HEAD, settles the slug and the persisted choices, announces
// itself in the registry, then in a private scratch directory captures the
// tracked sources (those git vouches for unchanged since the previous run
// are neither read nor copied: that run left their hashes beside its
// snapshots); it then builds the zoekt shards apart (or keeps the live
// ones when they already hold this commit as the build would write it) on a
// thread of its own, while it builds the syntax baseline, optionally attempts
// SCIP and optionally finishes the semantic stage into a table beside the
// live one. Once the zoekt stage has ended too, it checks that the sources
// did not change, finalizes the snapshot database, updates the package
// graph, publishes the snapshot by flipping its pointer and then installs the
// new shards and vector table, which record the commit they hold, so
// readers can leave out what is not the live snapshot's (search/out_of_step.h).
// Only then does it record the final status, print what the snapshot holds
// and lacks on standard error (run_summary.h) and retire superseded
// snapshots.
// Test hook: with DRAVIK_TEST_STOP_AFTER_FLIP set in its environment, the run
// stops itself (SIGSTOP) right after the pointer flip, for a test to kill. Under an InterruptScope
// a Ctrl-C ends the run with Interrupted at the next checkpoint (between stages, files of the
// syntax build, batches of embedding), after the scratch is removed and the
// registry row put back; a failure of the caller's stages waits for the zoekt
// stage to end before it is told. Runs on the caller's thread; the zoekt
// stage and the syntax build's parsers run on threads that end before it
// returns. DRAVIK_TIMING prints the run's stages (stage_timer.h): their laps
// cover it from the start of index_repo to the retirement of superseded
// snapshots, and the zoekt stage is told as running beside them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/config/config.h"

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
  bool semantic = true;
};

// Indexes the work tree `repo_path` lies in (a subdirectory stands for its
// top level, with a note on standard error) and returns the slug it was
// published under; the slug defaults to the top level's name. Throws
// ValueError (unusable slug), jobs::BuildLockHeld, NotAGitRepositoryError,
// UnsupportedLanguageError (a persisted override no longer supported),
// IndexingError (every failure of the staged run, with the cause nested) and
// Interrupted.
std::string index_repo(const std::filesystem::path& repo_path, const IndexOptions& options = {});

}  // namespace dravik::foreman
