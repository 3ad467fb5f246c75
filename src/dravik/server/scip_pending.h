// What the agent tools say while a snapshot's SCIP data follows its
// publication (foreman/scip_follow.h): the snapshot is live with the SCIP
// state "pending". When it carries the SCIP rows of the files its commit
// left as they were (foreman/scip/carried_rows.h), the precise tools answer
// from them and name the pending files an answer touches or may miss;
// otherwise every file answers from the syntax layer and the tools that
// need SCIP data wait for it. Reads the snapshot through the caller's
// connection and probes the repository's SCIP lock. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/clock.h"
#include "dravik/base/json.h"
#include "dravik/base/sqlite.h"

namespace dravik::server {

struct PendingScip {
  std::string commit;
  std::int64_t files = 0;  // the files whose precise data follows
  // When the run that brings it took its lock; nullopt when none runs.
  std::optional<Timestamp> running_since;
  // No SCIP run holds its lock yet, but an index run holds the build lock:
  // the run that published the snapshot starts the SCIP run once its last
  // stages end (or one after it does).
  bool starting = false;
  // The files whose precise data follows, when the snapshot carries the
  // SCIP rows of the others; nullopt when every file waits.
  std::optional<std::vector<std::string>> carried_pending;
  // The snapshot's SCIP state when its attempt failed ("failed",
  // "unavailable") and it kept the rows it carried; nullopt while pending.
  std::optional<std::string> failed{};
};

// The pending SCIP data of the snapshot `db` of `slug` (indexed as
// `language`): while its SCIP state is pending, or after a failed attempt
// that kept its carried rows (their pending files then stay pending);
// nullopt otherwise.
std::optional<PendingScip> pending_scip(sqlite::Database& db, std::string_view slug,
                                        const std::string& language,
                                        const std::filesystem::path& data_root);

// True when the precise data of the file `path` follows: every file's
// when the snapshot carries no SCIP rows, else the pending files'.
bool pending_file(const PendingScip& pending, const std::string& path);

// "running for <n> s, since <time>", "starting — …", after a failed
// attempt what became of it, or "no SCIP run is under way — indexRepo
// brings it".
std::string scip_run_text(const PendingScip& pending);

// What getIndexStatus tells: {"files", "running", "starting", "since",
// "note"}.
Json pending_scip_status(const PendingScip& pending);

// Adds "preciseDataPending" (the files `answer` names, by its "path" fields,
// whose precise data follows: all of them when every file waits) and
// "pendingNote"; nothing when it names no pending file.
void add_pending_note(Json& answer, const PendingScip& pending);

// Adds "preciseDataPending" (every pending file, at most 20) and
// "pendingNote" to an answer that lists uses or relations from the carried
// SCIP rows: those in the pending files are not among them.
// REQUIRES: pending.carried_pending.
void add_pending_uses_note(Json& answer, const PendingScip& pending);

}  // namespace dravik::server
