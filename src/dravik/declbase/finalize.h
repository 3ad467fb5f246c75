// Snapshot finalization: the last write into the database a run publishes.
#pragma once

#include <string>

#include "dravik/base/sqlite.h"
#include "dravik/declbase/facts.h"

namespace dravik::declbase {

struct FinalizeOptions {
  std::string generation{};    // 32 lower-case hex digits, from the pipeline
  std::string commit_sha{};    // the commit at HEAD
  std::string published_at{};  // ISO 8601 UTC text
  std::string source_hash{};   // the manifest's source hash
  std::string
      scip_state{};  // "available", "failed", "unavailable", "unsupported", "disabled", "pending"
};

// In one transaction on `conn`: resets every file's SCIP coverage bits, sets
// them again from the converter's data present in the database (decoding
// every occurrence payload once), keeps the names of its SCIP symbols
// (symbols/scip_spellings.h) unless it holds them already, counts the in-scope files per state and
// writes the singleton dravik_snapshot row (replacing an earlier one); then
// commits and returns the facts written. A database in WAL mode is then
// switched to a rollback journal, so the committed content lives in the main
// file alone and the file can be copied once the caller closed its
// connections. Failures propagate and commit nothing: database errors,
// OccurrenceDecodeError for a corrupt payload, failures of the relationship
// test. The given texts are stored unchanged.
// REQUIRES: `conn` holds the syntax schema; no transaction is open on it.
SnapshotFacts finalize_snapshot(sqlite::Database& conn, const FinalizeOptions& options);

}  // namespace dravik::declbase
