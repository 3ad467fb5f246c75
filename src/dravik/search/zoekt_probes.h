// Cheap probes of a local zoekt-webserver and its files, used by
// ZoektLifecycle, and what they found. All are safe from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace dravik::search::detail {

// $DRAVIK_ZOEKT_PORT as an integer (blanks and a sign allowed, no range
// check); 6070 when unset, empty or not an integer.
std::int64_t default_port();

// The integer in `pidfile` (white space around it allowed), or nullopt when
// the file is missing, not UTF-8 or not an integer. Throws OsError for any
// other failure to read it (no permission, a directory in its place).
std::optional<std::int64_t> read_pidfile(const std::filesystem::path& pidfile);

// Whether a process `pid` exists and may be signalled (kill(pid, 0)). Ids
// that name no single process (<= 0, beyond pid_t) are never probed: false.
bool pid_alive(std::int64_t pid);

// Whether GET <base_url>/healthz and then GET <base_url>/readyz answer 200,
// each within 1 second (no redirect followed). zoekt-webserver's /healthz
// runs a search and answers 200 as soon as it listens, with partial results
// while the shards it found at start are loading; /readyz answers 503 until
// they are loaded.
bool is_healthy(const std::string& base_url);

// Who process `pid` is for as long as it lives: its id and start time
// (from /proc); "" when it cannot be read (no such process).
std::string process_identity(std::int64_t pid);

// Servers found healthy, by base URL, with the identity of the process that
// answers for each (process_identity of its recorded pid). A server stays
// healthy for as long as that process lives and no exchange with it failed
// (forget_healthy), so that a caller need not probe it before every request.
// Thread-safe, process-wide.
void note_healthy(const std::string& base_url, const std::string& process);
bool still_healthy(const std::string& base_url, const std::string& process);
void forget_healthy(const std::string& base_url);

// The last `limit` code points of `log` decoded as UTF-8 with U+FFFD
// replacement and "\r\n" / "\r" read as "\n"; "" when it cannot be read.
// Reads only the end of the file.
std::string stderr_tail(const std::filesystem::path& log, size_t limit = 2000);

}  // namespace dravik::search::detail
