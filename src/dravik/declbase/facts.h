// The records a build and a published snapshot report: per-state file counts,
// the build report, the facts of one snapshot and one file's provider
// coverage.
//
// Plain immutable values; safe to share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dravik::declbase {

// Written into dravik_snapshot.format_version.
inline constexpr int FORMAT_VERSION = 1;

// In-scope files per parse state, in the fixed state order.
struct CoverageCounts {
  std::int64_t parsed = 0;
  std::int64_t partial = 0;
  std::int64_t failed = 0;
  std::int64_t skipped = 0;
  std::int64_t unsupported = 0;

  bool operator==(const CoverageCounts&) const = default;
};

struct SyntaxBuildReport {
  CoverageCounts counts{};
  // Files whose rows were copied from the previous snapshot.
  std::int64_t reused_files = 0;
  // The database started as a copy of the previous snapshot (with its other
  // tables when BuildOptions::keep_other_tables), rather than empty.
  bool started_from_previous = false;
  // Nothing was written: the previous snapshot holds every row the build
  // would write (BuildOptions::share_unchanged).
  bool shares_previous = false;

  bool operator==(const SyntaxBuildReport&) const = default;
};

// Facts of one immutable published generation. A legacy snapshot (no
// dravik_snapshot table) has no generation, commit, source hash or counts
// and the state "legacy".
struct SnapshotFacts {
  std::optional<std::string> generation{};
  std::optional<std::string> commit_sha{};
  std::optional<std::string> source_hash{};
  std::string scip_state{};
  std::optional<CoverageCounts> syntax_counts{};
  bool scip_outlines = false;
  bool scip_definitions = false;
  bool scip_references = false;
  bool scip_calls = false;
  bool scip_types = false;

  bool operator==(const SnapshotFacts&) const = default;
};

// One syntax_files row's parse outcome and its SCIP coverage bits.
struct FileProviderCoverage {
  std::string state{};
  std::optional<std::string> reason{};
  bool scip_outline = false;
  bool scip_definition = false;

  bool operator==(const FileProviderCoverage&) const = default;
};

}  // namespace dravik::declbase
