// The index logs of a repository: the log of its latest run
// (config::index_log, "<slug>.log") and those of the EARLIER_RUN_LOGS runs
// before it ("<slug>.log.1" the run just before, up to "<slug>.log.4"), each
// the whole output of one run, whoever started it.
//
// A run starts its log with start_run_log() while it alone may start one
// (under the build lock, or from the spawner that checked no run is in
// flight). Plain file operations; safe from any thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "dravik/config/config.h"

namespace dravik::jobs {

inline constexpr int EARLIER_RUN_LOGS = 4;

// The log of the run `age` runs before the latest (0: the latest).
// REQUIRES: 0 <= age <= EARLIER_RUN_LOGS.
std::filesystem::path run_log(std::string_view slug, int age, const config::Root& root = {});

// The ages whose log exists, latest first.
std::vector<int> kept_run_logs(std::string_view slug, const config::Root& root = {});

// Moves every kept log one run back (the oldest is dropped), so that the
// run about to start writes a log of its own. A log that cannot be moved is
// left where it is: the new run then appends to it.
void start_run_log(std::string_view slug, const config::Root& root = {});

// Removes every log of `slug`.
void remove_run_logs(std::string_view slug, const config::Root& root = {});

}  // namespace dravik::jobs
