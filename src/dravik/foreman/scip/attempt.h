// One SCIP enrichment attempt: version gates, the language's indexer over the
// working tree, `scip expt-convert`, and a check of the converted database.
// Every expected failure becomes an outcome; only unexpected ones throw.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "dravik/base/sqlite.h"
#include "dravik/declbase/manifest.h"
#include "dravik/foreman/scip/indexer_starting.h"
#include "dravik/foreman/scip/java_index_record.h"
#include "dravik/foreman/scip/kept_conversion.h"
#include "dravik/foreman/scip/python_index_record.h"
#include "dravik/foreman/scip/typescript_index_record.h"
#include "dravik/registry/registered_repo.h"

namespace dravik::foreman {

// state: available, failed or unavailable. An available attempt has db_path
// set; the others have reason (one line) and stderr (the whole text). A
// program that failed also leaves summary, one line that names the step and
// tells why, without the command line (StepFailedError::summary; the reason
// names only the step and its command line). A failure because a signal
// killed a program (the OOM killer, a user's kill) says nothing about the
// inputs: killed_by_signal is then set, and the failure is not remembered
// for a later run to take (reuse.h).
struct ScipAttempt {
  registry::ScipState state;
  std::optional<std::string> reason;
  std::optional<std::string> stderr_text;
  std::optional<std::filesystem::path> db_path;
  std::optional<std::string> summary{};
  bool killed_by_signal = false;

  bool operator==(const ScipAttempt&) const = default;
};

// What the previous attempt kept for this one to take, by language.
struct KeptScipIndex {
  std::optional<KeptPythonIndex> python;
  std::optional<KeptTypeScriptIndex> typescript;
  std::optional<KeptJavaIndex> java;
  // The converted tables, taken instead of converting an index that is
  // the one they were converted from.
  std::optional<KeptConversion> conversion;
};

// Runs the attempt with files "index.scip" and "index.db" in `scratch`.
// scip-python runs on the tree of build_python_scip_tree (the tracked
// Python files of `manifest`, all of them included), scip-typescript on the
// tree of build_typescript_scip_tree (project by project:
// index_typescript_projects), scip-java on the tree of build_java_scip_tree
// (run_java_indexer), scip-swift on the working tree. The
// index the indexer wrote is rewritten (unpacker::rewrite_scip_index)
// before the converter reads it: only the documents of the manifest's
// captured, tracked regular files stay, and those are repaired with the
// source facts of the bytes the indexer read (source_facts_reader.h; TypeScript
// interfaces also get the supertypes their extends clauses name); when
// references were moved to the symbol their text names or dropped, a
// "note:" line on standard error counts them. An index that cannot be
// rewritten fails the attempt, and so does a scratch tree that cannot hold a
// tracked path (too long or too deep for the file system's calls).
// A Python attempt keeps the index scip-python wrote for each group of the
// tree in the converted database (python_index_record.h), a TypeScript one
// the index of each project (typescript_index_record.h); given `kept`, what
// the previous attempt by the same programs kept, it indexes only the
// groups or projects whose inputs changed and takes the others' kept
// indexes (python_increment.h, typescript_units.h), so the converted
// tables are those a whole run gives. A Java attempt keeps scip-java's
// index (java_index_record.h) and takes the kept one instead of running
// the build when no Java input changed. When the rewritten index is the one
// the kept converted tables were made from, they are taken instead of
// running the converter again (kept_conversion.h). `starting` is told
// before an indexer program starts: an attempt that takes every kept index
// never tells it.
ScipAttempt attempt_scip(const std::filesystem::path& repo_path, const std::string& language,
                         const std::optional<std::string>& scheme, const std::string& slug,
                         const std::filesystem::path& scratch,
                         const declbase::SourceManifest& manifest, const KeptScipIndex& kept = {},
                         const IndexerStarting& starting = {});

// The first line of `text` holding a non-blank character, unchanged; else
// `fallback_reason` when not empty, else the state's text.
ScipAttempt attempt_from_text(const std::string& text, registry::ScipState state,
                              const std::optional<std::string>& fallback_reason = std::nullopt);
// attempt_from_text of the error's message, the kind's name as fallback.
ScipAttempt attempt_from_exception(const std::exception& error, registry::ScipState state);

// True when the converted database has rows in both chunks and mentions.
bool index_has_navigation_data(sqlite::Database& conn);

// The first non-blank line of `text` (lines end at every Python line break),
// or nullopt when there is none. Shared with failure recording.
std::optional<std::string> first_nonblank_line(const std::string& text);

}  // namespace dravik::foreman
