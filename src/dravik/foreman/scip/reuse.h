// Reuse of what an earlier attempt made from the same inputs, instead of
// running the indexer and the converter again.
//
// An attempt records what it was made from (its ScipInputs) in the snapshot
// its run publishes, in the singleton table dravik_scip_inputs:
//   - an available attempt in its converted database, so the record travels
//     with the tables into the published snapshot. A later run whose inputs
//     are equal and whose live snapshot's SCIP state is "available" takes
//     that snapshot's converted tables (and the record): its syntax database
//     starts as a copy of the snapshot with them, or, when that snapshot's
//     format is another, they are copied into its scratch directory; the
//     snapshot it then publishes holds the same content a fresh attempt
//     would have produced.
//   - a failed or unavailable attempt in the snapshot of the syntax
//     baseline, with its outcome (the singleton table dravik_scip_failure);
//     never one that a signal killed, which the next run tries again.
//     A later run whose inputs are equal takes that outcome instead of
//     failing the same way again, and records it in its own snapshot.
// Everything runs on the caller's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/declbase/manifest.h"
#include "dravik/foreman/scip/attempt.h"

namespace dravik::foreman {

// What an attempt was made from.
// Files no SCIP indexer reads (unread_files.h) are left out of both
// digests: a commit that changes only them makes the same inputs.
struct ScipInputs {
  std::string source_hash;        // scip_source_digest() of the capture
  std::string tracked_digest;     // tracked_tree_digest() of the repository
  std::string language;           // the SCIP language
  std::string scheme;             // the Xcode scheme, "" when none
  std::string indexer_version;    // `<indexer> --version` output and the program's identity
  std::string converter_version;  // `scip --version` output and the program's identity
  // What the indexer finds beyond the tracked files and changes what it
  // records: typescript_environment() for TypeScript, the JDK and build
  // tools the build runs (java_build_environment()) for Java, "" otherwise.
  std::string environment{};

  bool operator==(const ScipInputs&) const = default;
};

// The inputs of an attempt for `language` now; nullopt when they cannot all
// be read (a program's version, git's listings): reuse is then off and the
// attempt itself reports what is missing. A program's identity
// (program_identity.h) tells a reinstalled or replaced program apart from
// the one that made a record, whatever version it prints.
std::optional<ScipInputs> current_scip_inputs(const std::filesystem::path& repo_path,
                                              const std::string& language,
                                              const std::optional<std::string>& scheme,
                                              const declbase::SourceManifest& manifest);

// SHA-256 over the facts of the capture's entries (path, hash, language,
// scope) and its lists of missing, unmerged and unreadable paths, but for
// the files no SCIP indexer reads.
std::string scip_source_digest(const declbase::SourceManifest& manifest);

// SHA-256 over every tracked entry but those no SCIP indexer reads, as the
// work tree holds it: git's staged
// listing (modes, object ids, paths) and, for each path whose file differs
// from the index, the SHA-256 of its bytes (or a mark for a missing or
// non-regular file). Covers the tracked files the capture does not hash, such
// as an indexer's configuration. Throws git::GitError.
std::string tracked_tree_digest(const std::filesystem::path& repo_path);
// The same from a stage listing and the modified paths git gave already.
std::string tracked_tree_digest(const std::filesystem::path& repo_path, std::string_view listing,
                                const std::vector<std::string>& modified);

// Writes `inputs` into the converted database at `db_path` (replacing any
// record). Throws sqlite::DatabaseError.
void record_scip_inputs(const std::filesystem::path& db_path, const ScipInputs& inputs);

// Writes `inputs` and the failed or unavailable `attempt` into the snapshot
// database at `db_path` (replacing any record). Throws sqlite::DatabaseError.
void record_scip_failure(const std::filesystem::path& db_path, const ScipInputs& inputs,
                         const ScipAttempt& attempt);

// The outcome recorded in `previous` (the live snapshot, read-only) when its
// SCIP state is failed or unavailable and its record equals `inputs`;
// nullopt otherwise.
std::optional<ScipAttempt> previous_scip_failure(sqlite::Database& previous,
                                                 const ScipInputs& inputs);

// Whether `previous` (the live snapshot, read-only) holds an available SCIP
// state and a record equal to `inputs`, so that its converted tables are
// what an attempt made now would produce.
bool previous_scip_reusable(sqlite::Database& previous, const ScipInputs& inputs);

// Whether `previous` (the live snapshot, read-only) holds an available SCIP
// state, or a pending one carrying what an earlier attempt kept, made by the
// same programs from the same language, scheme and environment as `inputs`,
// whatever the sources: what it keeps of its attempt
// (python_index_record.h, typescript_index_record.h) may then be taken.
bool previous_scip_extendable(sqlite::Database& previous, const ScipInputs& inputs);

// Copies the record of what an attempt was made from and what it kept
// (dravik_scip_inputs and the tables of python_index_record.h and
// typescript_index_record.h), those `previous` holds, from the snapshot
// database at `previous` into the database at `db_path`, so that a snapshot
// published with its SCIP data pending hands them on to the attempt that
// follows it. Throws sqlite::DatabaseError.
void carry_kept_scip_index(const std::filesystem::path& previous,
                           const std::filesystem::path& db_path);

// When previous_scip_reusable(previous, inputs): copies its database to
// <scratch>/index.db without the declaration store's tables and returns the
// available attempt over it. nullopt otherwise, leaving no file behind.
std::optional<ScipAttempt> reuse_previous_scip(sqlite::Database& previous, const ScipInputs& inputs,
                                               const std::filesystem::path& scratch);

}  // namespace dravik::foreman
