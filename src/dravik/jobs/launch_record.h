// The launch record: when the latest background indexing run of a slug was
// launched and where its log goes.
//
// A spawner writes the record just before it starts the detached run, so the
// window between the spawn and the run taking the build lock is visible to
// other processes. Each write publishes a complete file through its own
// uniquely named temporary file and an atomic rename, so concurrent writers
// never fail because of each other (the last rename wins) and readers never
// see a partial record. The file is pure-ASCII JSON:
//   {"started_at": "2025-03-01T09:30:05.123456+00:00", "log": "/path/x.log"}
// with mode 0600. The record holds no pid: a launched child's liveness comes
// from reaping its handle. No state in memory; all functions are thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/base/clock.h"
#include "dravik/config/config.h"

namespace dravik::jobs {

struct LaunchRecord {
  Timestamp started_at;
  std::string log;

  bool operator==(const LaunchRecord&) const = default;
};

// Replaces the record of `slug` with one stamped now and naming `log_path`,
// creating its directory when missing. Throws ValueError for a log path that
// is not UTF-8 and OsError when the record cannot be written; the previous
// record is then untouched and no temporary file is left.
void write_launch_record(std::string_view slug, const std::filesystem::path& log_path,
                         const config::Root& root = std::nullopt);

// The record of `slug`, or nullopt when it is missing, unreadable, not UTF-8
// JSON, not an object, lacks a text "log", or lacks a "started_at" text that
// is an ISO 8601 time with a UTC offset. Never throws for the file's sake.
std::optional<LaunchRecord> read_launch_record(std::string_view slug,
                                               const config::Root& root = std::nullopt);

namespace detail {
// The exact file content for `record` (see above).
std::string format_launch_record(const LaunchRecord& record);
}  // namespace detail

// Removal of a repository's job files when the repository is forgotten:
// removes the launch record and then the index log of `slug`, ignoring a
// missing file and every other removal error, each file on its own. The
// lock file stays (see build_lock.h for why). Only errors of the path
// functions escape.
// REQUIRES: the caller holds the slug's build lock when it is about to
// destroy the repository's data.
void clear_job_files(std::string_view slug, const config::Root& root = std::nullopt);

}  // namespace dravik::jobs
