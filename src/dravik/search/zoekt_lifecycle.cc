#include "dravik/search/zoekt_lifecycle.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "dravik/base/error.h"
#include "dravik/base/process.h"
#include "dravik/base/supervisor_protocol.h"
#include "dravik/base/text.h"
#include "dravik/search/zoekt_probes.h"
#include "dravik/search/zoekt_runtime_dir.h"
#include "dravik/search/zoekt_start_lock.h"

namespace dravik::search {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace detail {
// The child a handle started, shared between the handle and the exit-time
// stop. `mutex` serialises ensure_running() and stop() of the handle.
struct OwnedServer {
  std::mutex mutex;
  std::optional<process::Child> child;
  std::vector<fs::path> pidfiles;  // where the child may have been recorded
};
}  // namespace detail

namespace {

constexpr auto kSpawnSettle = 2s;
constexpr auto kPollInterval = 100ms;
constexpr auto kStopGrace = 5s;
constexpr auto kReapAfterKill = 1s;
// Beyond the longest a start can hold the start lock (the wait for health,
// the settle wait and a last probe), before a waiting process gives up.
constexpr auto kStartLockMargin = 3s;
constexpr std::string_view kPidfileName = "zoekt-webserver.pid";
constexpr std::string_view kLogName = "zoekt-webserver.log";
constexpr std::string_view kPortfileName = "zoekt-webserver.port";

// REQUIRES: server.mutex is held.
void stop_locked(detail::OwnedServer& server) {
  std::optional<process::Child> child = std::exchange(server.child, std::nullopt);
  if (!child || child->poll()) return;
  child->send_signal(SIGTERM);
  if (!child->wait(kStopGrace)) {
    child->send_signal(SIGKILL);
    child->wait(kReapAfterKill);
  }
  // Another process may have recorded its own server since; leave that.
  for (const fs::path& pidfile : server.pidfiles) {
    if (detail::read_pidfile(pidfile) == child->pid()) fs::remove(pidfile);
  }
}

// The servers to stop when the process exits normally. Never destroyed, so
// it outlives every static that an exit handler could touch.
class ExitStops {
 public:
  static ExitStops& instance() {
    static ExitStops* const stops = [] {
      auto* created = new ExitStops;
      std::atexit(&ExitStops::stop_all);
      return created;
    }();
    return *stops;
  }

  void add(const std::shared_ptr<detail::OwnedServer>& server) {
    std::lock_guard lock(mutex_);
    for (const auto& known : servers_) {
      if (known == server) return;
    }
    servers_.push_back(server);
  }

 private:
  static void stop_all() {
    std::vector<std::shared_ptr<detail::OwnedServer>> servers;
    {
      std::lock_guard lock(instance().mutex_);
      servers = instance().servers_;
    }
    for (const auto& server : servers) {
      try {
        std::lock_guard lock(server->mutex);
        stop_locked(*server);
      } catch (...) {
        // Nothing can be reported while the process exits.
      }
    }
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<detail::OwnedServer>> servers_;
};

std::vector<std::string> resolve_program(const std::vector<std::string>& binary) {
  const bool given = !binary.empty() && !(binary.size() == 1 && binary.front().empty());
  if (given) return binary;
  if (const char* from_env = std::getenv("DRAVIK_ZOEKT_BIN")) return {from_env};
  return {"zoekt-webserver"};
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

int open_for_appending(const fs::path& log) {
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw os_error(errno, "cannot open " + log.string());
  return fd;
}

// Standard error is the dashboard's log, and the diagnostics channel of the
// command line and of `dravik mcp`; each is said once in a process's life.
void note_runtime_dir(const fs::path& runtime_dir, const std::string& refusal) {
  static std::once_flag said;
  std::call_once(said, [&] {
    std::cerr << "note: zoekt-webserver keeps its pidfile and log in " << runtime_dir.string()
              << " (" << refusal << ")" << std::endl;
  });
}

void warn_unshared(const std::string& refusal, const std::string& runtime_refusal) {
  static std::once_flag said;
  std::call_once(said, [&] {
    std::cerr << "warning: zoekt-webserver runs without a pidfile or log, for this process only ("
              << refusal << "; " << runtime_refusal << ")" << std::endl;
  });
}

void write_number(const fs::path& file, std::int64_t number) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw os_error(errno, "cannot write " + file.string());
  const std::string digits = std::to_string(number);
  const bool written =
      write(fd, digits.data(), digits.size()) == static_cast<ssize_t>(digits.size());
  const int write_errno = errno;
  if (close(fd) != 0 || !written) {
    throw os_error(written ? errno : write_errno, "cannot write " + file.string());
  }
}

// Records the server `pid` at `port` in `pidfile`, the port beside it first
// so that a reader that finds the pid finds its port.
void write_pidfile(const fs::path& pidfile, pid_t pid, std::int64_t port) {
  write_number(pidfile.parent_path() / kPortfileName, port);
  write_number(pidfile, pid);
}

}  // namespace

ZoektLifecycle::ZoektLifecycle(fs::path index_dir, const fs::path& data_dir,
                               const ZoektLifecycleOptions& options)
    : index_dir_(std::move(index_dir)),
      data_dir_(data_dir),
      pidfile_(data_dir / kPidfileName),
      log_path_(data_dir / kLogName),
      runtime_dir_(runtime_dir_for(data_dir)),
      port_(options.port.value_or(detail::default_port())),
      argv_prefix_(resolve_program(options.binary)),
      health_timeout_seconds_(options.health_timeout_seconds),
      owned_(std::make_shared<detail::OwnedServer>()) {
  owned_->pidfiles = {pidfile_, runtime_dir_ / kPidfileName};
}

ZoektLifecycle::~ZoektLifecycle() = default;

std::string ZoektLifecycle::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::optional<std::string> ZoektLifecycle::base_url_if_running() const {
  const auto recorded = recorded_server();
  if (!recorded) return std::nullopt;
  const auto& [url, pid] = *recorded;
  // Probed once per server process: it stays healthy until it ends or an
  // exchange with it fails (zoekt_search.h).
  const std::string process = detail::process_identity(pid);
  if (detail::still_healthy(url, process)) return url;
  if (!detail::is_healthy(url)) return std::nullopt;
  detail::note_healthy(url, process);
  return url;
}

std::optional<std::string> ZoektLifecycle::recorded_url(std::optional<pid_t> excluded) const {
  const auto recorded = recorded_server(excluded);
  if (!recorded) return std::nullopt;
  return recorded->first;
}

std::optional<std::pair<std::string, std::int64_t>> ZoektLifecycle::recorded_server(
    std::optional<pid_t> excluded) const {
  for (const fs::path& pidfile : owned_->pidfiles) {
    const auto pid = detail::read_pidfile(pidfile);
    if (!pid || pid == excluded || !detail::pid_alive(*pid)) continue;
    // A server another process started with another port.
    const auto port = detail::read_pidfile(pidfile.parent_path() / kPortfileName);
    return std::pair{"http://127.0.0.1:" + std::to_string(port.value_or(port_)), *pid};
  }
  return std::nullopt;
}

std::pair<int, fs::path> ZoektLifecycle::open_log() {
  std::string refusal;
  try {
    if (std::error_code error; !fs::create_directories(data_dir_, error) && error) {
      throw os_error(error.value(), "cannot create " + data_dir_.string());
    }
    return {open_for_appending(log_path_), log_path_};
  } catch (const OsError& e) {
    refusal = e.what();
  }
  const fs::path fallback = runtime_dir_ / kLogName;
  try {
    make_private_dir(runtime_dir_);
    const int fd = open_for_appending(fallback);
    note_runtime_dir(runtime_dir_, refusal);
    return {fd, fallback};
  } catch (const OsError& e) {
    warn_unshared(refusal, e.what());
    return {-1, fs::path()};
  }
}

void ZoektLifecycle::record(pid_t pid) {
  std::string refusal;
  try {
    write_pidfile(pidfile_, pid, port_);
    return;
  } catch (const OsError& e) {
    refusal = e.what();
    // A full disk leaves the file created but empty.
    std::error_code ignored;
    if (fs::file_size(pidfile_, ignored) == 0) fs::remove(pidfile_, ignored);
  }
  const fs::path fallback = runtime_dir_ / kPidfileName;
  try {
    make_private_dir(runtime_dir_);
    write_pidfile(fallback, pid, port_);
    note_runtime_dir(runtime_dir_, refusal);
  } catch (const OsError& e) {
    warn_unshared(refusal, e.what());
  }
}

std::string ZoektLifecycle::ensure_running() {
  // The common case, a recorded healthy server, needs no exclusion; a start
  // is decided again under the lock so that concurrent callers start one.
  if (auto running = base_url_if_running()) return *running;
  std::lock_guard lock(owned_->mutex);
  if (auto running = base_url_if_running()) return *running;
  // Other processes on this data directory start theirs under the same
  // lock: once it is ours, the one that held it may have recorded a server.
  const auto health_wait = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(health_timeout_seconds_));
  const ZoektStartLock start_lock = ZoektStartLock::take(
      data_dir_, runtime_dir_, health_wait + kSpawnSettle + kStartLockMargin, joined(argv_prefix_));
  if (auto running = base_url_if_running()) return *running;
  // A child left running by an earlier start that timed out would hold the
  // port and make every new child fail; it is replaced, so stop it first.
  stop_locked(*owned_);

  const auto [log_fd, log_used] = open_log();
  std::vector<std::string> argv = argv_prefix_;
  argv.insert(argv.end(), {"-index", index_dir_.string(), "-rpc", "-listen",
                           "127.0.0.1:" + std::to_string(port_)});
  process::SpawnOptions spawn_options;
  if (log_fd >= 0) spawn_options.stderr_fd = log_fd;
  // Reachable by this machine's programs, never by a web page (a guard
  // checks Host in front of it, supervisor_protocol.h).
  spawn_options.env[process::supervisor::kPrivateNetworkVariable] = std::to_string(port_);
  // The server ends with this process even when it is killed outright.
  spawn_options.supervised = true;
  try {
    owned_->child.emplace(process::spawn(argv, spawn_options));
  } catch (...) {
    if (log_fd >= 0) close(log_fd);
    throw;
  }
  if (log_fd >= 0) close(log_fd);
  ExitStops::instance().add(owned_);

  process::Child& child = *owned_->child;
  bool settled = false;
  const auto deadline = std::chrono::steady_clock::now() + health_wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (detail::is_healthy(base_url())) {
      // A child that lost the port to another server exits within moments
      // while that server answers; watch it for a while before trusting it.
      if (!settled && !child.poll()) child.wait(kSpawnSettle);
      if (!child.poll()) {
        record(child.pid());
        return base_url();
      }
    }
    settled = true;
    if (const auto code = child.poll()) return adopt_sibling_or_raise(child.pid(), *code, log_used);
    std::this_thread::sleep_for(kPollInterval);
  }
  throw ZoektUnavailableError(joined(argv_prefix_) + " did not become healthy within " +
                              text::float_repr(health_timeout_seconds_) + "s");
}

std::string ZoektLifecycle::adopt_sibling_or_raise(pid_t child_pid, int exit_code,
                                                   const fs::path& log) {
  if (const auto recorded = recorded_url(child_pid); recorded && detail::is_healthy(*recorded)) {
    owned_->child.reset();
    return *recorded;
  }
  std::string message = joined(argv_prefix_) + " exited immediately with code " +
                        std::to_string(exit_code) + " (port " + std::to_string(port_) +
                        "; log: " + (log.empty() ? "none" : log.string()) + ")";
  if (const std::string tail = detail::stderr_tail(log); !tail.empty()) {
    message += "\nzoekt-webserver stderr tail:\n" + tail;
  }
  throw ZoektUnavailableError(message);
}

void ZoektLifecycle::stop() {
  std::lock_guard lock(owned_->mutex);
  stop_locked(*owned_);
}

std::optional<pid_t> ZoektLifecycle::own_pid() const {
  std::lock_guard lock(owned_->mutex);
  if (!owned_->child) return std::nullopt;
  return owned_->child->pid();
}

}  // namespace dravik::search
