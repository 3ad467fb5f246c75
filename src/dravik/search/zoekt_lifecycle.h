// ZoektLifecycle: the handle over the local zoekt-webserver that serves the
// shards in one index directory, for one data directory and one port.
//
// Processes share one server through "zoekt-webserver.pid" in the data
// directory (its port in "zoekt-webserver.port" beside it, so that a
// process given another port still finds it): ensure_running() reuses the
// server recorded there while it is alive and healthy, and otherwise starts
// one (its standard error appended
// to "zoekt-webserver.log" there) and records it. Reading never needs to
// write: when the data directory cannot take the log or the pidfile (a
// read-only or full file system), they go to the user's runtime directory
// for this data directory (zoekt_runtime_dir.h), where every handle looks
// too, and the process says so once on standard error; when that fails as
// well, the server runs without a log and unrecorded, for this process
// alone. The server runs as a
// supervised child (process.h): the pid recorded is its supervisor's, which
// lives exactly as long as the server and passes SIGTERM on to it. A process
// stops the server it started at its normal exit (std::exit or return from
// main), and a process killed outright takes it along; servers it only
// reused or adopted from a sibling process keep running.
//
// Thread-safety: every member may be called from many threads at once.
// ensure_running() and stop() are serialised per handle, and a start holds
// the data directory's start lock (zoekt_start_lock.h), so concurrent first
// calls, from one process or from several, start one server. The exit-time stop keeps its own
// reference to the child's state, so destroying the handle before exit is safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dravik/search/zoekt_unavailable.h"

namespace dravik::search {

struct ZoektLifecycleOptions {
  // The server's port; nullopt: $DRAVIK_ZOEKT_PORT, else 6070.
  std::optional<std::int64_t> port{};
  // The program and any leading arguments of its own. Empty (or one empty
  // text): $DRAVIK_ZOEKT_BIN when set (even to ""), else "zoekt-webserver".
  std::vector<std::string> binary{};
  // How long ensure_running() waits for a spawned server to answer healthy.
  double health_timeout_seconds = 5.0;
};

namespace detail {
struct OwnedServer;
}

class ZoektLifecycle {
 public:
  // Creates nothing on disk.
  ZoektLifecycle(std::filesystem::path index_dir, const std::filesystem::path& data_dir,
                 const ZoektLifecycleOptions& options = {});
  ZoektLifecycle(const ZoektLifecycle&) = delete;
  ZoektLifecycle& operator=(const ZoektLifecycle&) = delete;
  ~ZoektLifecycle();

  // "http://127.0.0.1:<port>".
  std::string base_url() const;
  // The recorded server's base URL (base_url() unless it was started with
  // another port) when the pidfile names a live process and it answers
  // healthy, else nullopt. A server is probed once: it counts as healthy
  // while the process the pidfile names lives on and no exchange with it
  // failed (zoekt_probes.h). Never starts anything. Throws OsError when the
  // pidfile exists but cannot be read.
  std::optional<std::string> base_url_if_running() const;
  // The base URL of a healthy server, started and waited for when none runs.
  // Throws ZoektUnavailableError when the started server exits and no
  // sibling's server can be adopted (with the exit code, port, log path and
  // the log's last 2000 characters), or does not answer healthy in time;
  // process::ProgramNotFound / OsError when the program cannot be started.
  std::string ensure_running();
  // Stops the server this handle started if it still runs (SIGTERM, SIGKILL
  // after 5 s) and removes the pidfile if it still names that server.
  void stop();

  // The pid of the server this handle answers for (its supervisor's), if
  // any.
  std::optional<pid_t> own_pid() const;
  // The pidfile and log in the data directory, and the directory that takes
  // them when the data directory cannot.
  const std::filesystem::path& pidfile() const { return pidfile_; }
  const std::filesystem::path& log_path() const { return log_path_; }
  const std::filesystem::path& runtime_dir() const { return runtime_dir_; }
  std::int64_t port() const { return port_; }
  const std::vector<std::string>& argv_prefix() const { return argv_prefix_; }

 private:
  // The base URL of the first live process that a pidfile names (the data
  // directory's, then the runtime directory's), other than `excluded`: at
  // the port recorded beside the pidfile, else this handle's.
  std::optional<std::string> recorded_url(std::optional<pid_t> excluded = std::nullopt) const;
  // The same with the pid the pidfile names.
  std::optional<std::pair<std::string, std::int64_t>> recorded_server(
      std::optional<pid_t> excluded = std::nullopt) const;
  // The log opened for appending where it can be written, with its path; -1
  // when nowhere.
  std::pair<int, std::filesystem::path> open_log();
  // Writes `pid` into the first pidfile that takes it, if any does.
  void record(pid_t pid);
  std::string adopt_sibling_or_raise(pid_t child_pid, int exit_code,
                                     const std::filesystem::path& log);

  const std::filesystem::path index_dir_;
  const std::filesystem::path data_dir_;
  const std::filesystem::path pidfile_;
  const std::filesystem::path log_path_;
  const std::filesystem::path runtime_dir_;
  const std::int64_t port_;
  const std::vector<std::string> argv_prefix_;
  const double health_timeout_seconds_;
  // Shared with the exit-time stop.
  const std::shared_ptr<detail::OwnedServer> owned_;
};

}  // namespace dravik::search
