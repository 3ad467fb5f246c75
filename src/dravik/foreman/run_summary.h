// What an indexing run produced and what it could not, told at its end:
// files and their parse states, declarations, SCIP coverage per language
// (and why a language has none), the files that parsed only partly or not
// at all, semantic chunks, a text index the run could not rebuild, the
// files text search holds without their text, and a work tree that differs
// from HEAD.
//
// read_run_summary() only reads the published snapshot through the caller's
// connection; summary_lines() is pure. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/declbase/facts.h"
#include "dravik/foreman/work_tree.h"
#include "dravik/foreman/zoekt/text_search_skips.h"

namespace dravik::foreman {

// How many paths a line names before it only counts the rest.
inline constexpr std::size_t SUMMARY_PATHS_NAMED = 5;

struct LanguageFiles {
  std::string language;  // a syntax language name
  std::int64_t files = 0;
  std::int64_t scip_files = 0;  // of them, those with a SCIP document

  bool operator==(const LanguageFiles&) const = default;
};

// Files of one parse state, the first SUMMARY_PATHS_NAMED of them by path
// with their stored reason ("" without one).
struct NamedFiles {
  std::int64_t count = 0;
  std::vector<std::pair<std::string, std::string>> first;

  bool operator==(const NamedFiles&) const = default;
};

struct RunSummary {
  // Read from the snapshot.
  declbase::CoverageCounts counts;  // in-scope files per parse state
  std::int64_t declarations = 0;
  std::vector<LanguageFiles> languages;  // most files first, then by name
  NamedFiles partial;
  NamedFiles failed;
  NamedFiles skipped;  // in scope with a grammar, but not read (too large, no regular file)
  // Told by the run.
  std::string repository_language;                 // what the repository is indexed as
  std::string scip_state;                          // the stored SCIP state of the snapshot
  std::optional<std::int64_t> chunks;              // semantic chunks, when the stage built a table
  bool embedding_follows = false;                  // without chunks: the embedding goes on apart
  bool semantic_off = false;                       // the repository's choice: no semantic stage
  std::optional<std::string> text_search_failure;  // why the text index was not rebuilt
  std::optional<TextSearchSkips> text_search_skips;  // what the live text index holds without text
  std::optional<DirtyFiles> dirty;

  bool operator==(const RunSummary&) const = default;
};

// Why the files of syntax language `language` got no SCIP document: no
// indexer reads it, the repository is indexed as another language, or the
// SCIP state (switched off, failed, a program missing).
std::string no_scip_reason(const std::string& language, const RunSummary& summary);

// "<n> files — <path>[ (<reason>)][, …][ and <k> more]" ("1 file" for one).
std::string named_files_text(const NamedFiles& named);

// The first SUMMARY_PATHS_NAMED of `skips`, each with its reason.
NamedFiles named_files(const TextSearchSkips& skips);

// "off for this repository (dravik reindex <slug> --semantic turns it on)":
// the semantic state of a repository indexed without the semantic stage.
std::string semantic_off_text(const std::string& slug);

// The snapshot's part of the summary. Database errors propagate.
RunSummary read_run_summary(sqlite::Database& snapshot);

// The lines, each beginning "summary: ":
//   "<slug>: <n> files (<k> parsed[, <k> partial][, <k> failed][, <k> skipped]
//      [, <k> without a grammar]), <d> declarations"
//   "SCIP: <language> <k> of <n> files[, …]"          languages SCIP covered
//   "no SCIP for <language> (<n> files: <why>)[, …]"  the others
//   "partial parses: <n> files — <path>[ (<reason>)][, …][ and <k> more]"
//   "failed parses: …"                                 likewise
//   "skipped files: …"                                 likewise
//   "semantic: <n> chunks", "semantic: embedding follows in the background
//      (dravik status <slug> shows its progress)", "semantic: off for this
//      repository (dravik reindex <slug> --semantic turns it on)" or
//      "semantic: no table was built in this run"
//   "text search: not rebuilt in this run — <why>"     only when it was not
//   "text search leaves out <n> files — <path> (<reason>)[, …][ and <k> more]"
//                                                      only when it does
//   "dirty work tree: <dirty_note>"                    only when dirty
std::vector<std::string> summary_lines(const std::string& slug, const RunSummary& summary);

}  // namespace dravik::foreman
