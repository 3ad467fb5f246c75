/*
 * Checks, prepares and performs the child starts of process.h. Launch validates argv, the
 * environment overlay and cwd and resolves the executable on the child's PATH; spawn_with then
 * does one posix_spawn with the stream redirections, process group and signal setup. start()
 * spawns the program itself, while start_supervised() spawns the supervisor with the resolved path
 * and argv after its own name, hands it one end of a socketpair as its lifeline and waits for its
 * start report. The reap functions turn wait statuses into Python-style exit codes; a supervised
 * reap reads the lifeline first and kills the group when no exit mark came.
 */
#include "dravik/base/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "dravik/base/supervisor_protocol.h"

extern char** environ;

namespace dravik::process {
namespace {

// For ENOENT and "git" this gives "[Errno 2] " followed by strerror's text and ": 'git'"; the name
// is put between single quotes without escaping.
std::string errno_text(int code, const std::string& name) {
  return "[Errno " + std::to_string(code) + "] " + std::strerror(code) + ": '" + name + "'";
}

void require_no_nul(const std::string& s, const char* what) {
  if (s.find('\0') != std::string::npos) {
    throw ValueError(std::string("embedded null byte in ") + what);
  }
}

// "NAME=VALUE" entries of the child: the caller's environment with `overlay`
// applied.
std::vector<std::string> child_environment(const EnvOverlay& overlay) {
  // The overlay is checked before environ is read, so a bad name or value throws ValueError before
  // anything else; a name that is empty or holds "=" could not be told apart inside a NAME=VALUE
  // entry.
  for (const auto& [name, value] : overlay) {
    if (name.empty() || name.find('=') != std::string::npos) {
      throw ValueError("illegal environment variable name: '" + name + "'");
    }
    require_no_nul(name, "environment variable name");
    if (value) require_no_nul(*value, "environment variable value");
  }
  std::vector<std::string> entries;
  // Any inherited entry whose name the overlay mentions is dropped, whether the overlay sets or
  // removes it. The set ones are appended afterwards, so an overridden variable appears once, at
  // the end. An entry without "=" takes its whole text as its name.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string name(text.substr(0, text.find('=')));
    if (!overlay.contains(name)) entries.emplace_back(text);
  }
  for (const auto& [name, value] : overlay) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// `exists` is only ever set, never cleared, so the caller can gather it over all candidates. stat
// follows symlinks, and AT_EACCESS tests execute permission with the effective ids.
bool is_executable_file(const std::filesystem::path& path, bool& exists) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  exists = true;
  return S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// The path the child executes for `program`: itself when it holds a "/",
// otherwise the first executable file named so in a directory of the PATH
// entry of `environment` (or of /bin:/usr/bin without one). Relative
// directories count from the child's working directory.
std::string resolve_program(const std::string& program, const std::vector<std::string>& environment,
                            const std::optional<std::filesystem::path>& cwd) {
  // A name holding "/" is returned unchecked, and the spawn itself reports a missing file. An
  // empty name throws rather than searching, since "dir/" plus nothing would name a directory.
  if (program.find('/') != std::string::npos) return program;
  if (program.empty()) throw ProgramNotFound(program);
  std::string_view search = "/bin:/usr/bin";
  // The last PATH entry wins; child_environment removes an inherited PATH that the overlay sets
  // and appends the overlay's own.
  for (const std::string& entry : environment) {
    if (entry.starts_with("PATH=")) search = std::string_view(entry).substr(5);
  }
  bool seen_unusable = false;
  // "a::b" yields the directories "a", "" and "b"; an empty one means the bare name. Checks join
  // cwd so they match what the child sees after its chdir, and an absolute candidate replaces cwd
  // in that join. The candidate is returned unjoined because the child resolves it itself.
  for (size_t start = 0;;) {
    size_t end = search.find(':', start);
    std::string dir(search.substr(start, end - start));
    std::string candidate = dir.empty() ? program : dir + "/" + program;
    std::filesystem::path checked = cwd ? *cwd / candidate : std::filesystem::path(candidate);
    bool exists = false;
    if (is_executable_file(checked, exists)) return candidate;
    seen_unusable = seen_unusable || exists;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // EACCES when a file of that name existed somewhere on the path but none was an executable
  // regular file; ENOENT only when none existed at all.
  if (seen_unusable) throw OsError(EACCES, errno_text(EACCES, program));
  throw ProgramNotFound(program);
}

// cwd is checked here so the error names the directory: a missing one gives stat's errno, and
// anything but a directory gives ENOTDIR.
void require_directory(const std::filesystem::path& dir) {
  struct stat st;
  int code = 0;
  if (::stat(dir.c_str(), &st) != 0) {
    code = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    code = ENOTDIR;
  }
  if (code != 0) throw OsError(code, errno_text(code, dir.string()));
}

// What every start needs before the child exists, checked and prepared on
// the caller's side: argv for execve (pointing into the caller's strings),
// the child's environment and the executable resolved on its PATH. Throws
// the REQUIRES and start failures of process.h. Not copyable or movable,
// since the argument arrays point into it.
class Launch {
 public:
  // Resolution needs both the final environment and a checked cwd, so it comes last. argv_ points
  // into the caller's strings, which must outlive the launch; envp_ points into environment_,
  // which is not resized after this, so its pointers stay valid.
  Launch(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd,
         const EnvOverlay& overlay) {
    if (argv.empty()) throw ValueError("empty argument list");
    for (const std::string& arg : argv) require_no_nul(arg, "argument");
    environment_ = child_environment(overlay);
    if (cwd) require_directory(*cwd);
    executable_ = resolve_program(argv[0], environment_, cwd);
    for (const std::string& arg : argv) argv_.push_back(const_cast<char*>(arg.c_str()));
    argv_.push_back(nullptr);
    for (std::string& entry : environment_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
  }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

  const std::string& executable() const { return executable_; }
  char* const* argv() const { return argv_.data(); }
  // The argument list of `runner` running this program: `runner`, the
  // executable, then argv. It points into `runner` and into this launch.
  std::vector<char*> argv_after(const std::string& runner) const {
    // For argv {"git", "status"} resolved to "/usr/bin/git", the list is runner, "/usr/bin/git",
    // "git", "status" and the null pointer copied from argv_, so the supervisor gets the resolved
    // path and the original argv[0] separately.
    std::vector<char*> list = {const_cast<char*>(runner.c_str()),
                               const_cast<char*>(executable_.c_str())};
    list.insert(list.end(), argv_.begin(), argv_.end());
    return list;
  }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> environment_;
  std::string executable_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// posix_spawn's attribute and file-action objects, destroyed on scope exit.
struct SpawnSetup {
  // When the second init fails the first object is destroyed here, because a destructor does not
  // run for a constructor that throws.
  SpawnSetup() {
    if (int rc = ::posix_spawnattr_init(&attr); rc != 0) {
      throw os_error(rc, "posix_spawnattr_init");
    }
    if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) {
      ::posix_spawnattr_destroy(&attr);
      throw os_error(rc, "posix_spawn_file_actions_init");
    }
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
};

void check_spawn_call(int rc, const char* call) {
  if (rc != 0) throw os_error(rc, call);
}

// exit(3) gives 3, and death by SIGKILL gives -9.
int exit_code_of(int status) {
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// Where the runner looks for its supervisor: beside the running program.
const std::string& supervisor_path() {
  // Computed once per process; the initialisation of a function-local static is thread-safe.
  static const std::string path = [] {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path() / supervisor::kProgramName).string();
  }();
  return path;
}

// `fd` moved above the standard descriptors, where the child's redirections
// cannot overwrite it before it is passed on.
detail::Fd above_standard_streams(detail::Fd fd) {
  // The child's redirections onto 0, 1 and 2 run before the lifeline's dup2, so a socket sitting
  // at descriptor 1 would be overwritten by stdout. The copy goes to 3 or higher and stays
  // close-on-exec.
  if (fd.get() > 2) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) throw os_error(errno, "fcntl");
  return detail::Fd(moved);
}

// One posix_spawn: `streams` become the child's 0, 1 and 2, `lifeline` (when
// not -1) its supervisor::kLifelineFd; every other descriptor is closed, the
// signal mask is empty and SIGPIPE and SIGXFSZ are at their defaults.
// Returns posix_spawn's error code.
int spawn_with(pid_t& pid, const char* executable, char* const* argv, char* const* envp,
               const std::optional<std::filesystem::path>& cwd, detail::StdStreams streams,
               short group_flags, int lifeline = -1) {
  // setpgroup(0) makes the child's group id its own pid, but only when group_flags holds
  // POSIX_SPAWN_SETPGROUP; with POSIX_SPAWN_SETSID the child leads a new session instead.
  SpawnSetup setup;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  check_spawn_call(::posix_spawnattr_setsigmask(&setup.attr, &none), "posix_spawnattr_setsigmask");
  check_spawn_call(::posix_spawnattr_setsigdefault(&setup.attr, &defaults),
                   "posix_spawnattr_setsigdefault");
  check_spawn_call(::posix_spawnattr_setpgroup(&setup.attr, 0), "posix_spawnattr_setpgroup");
  check_spawn_call(::posix_spawnattr_setflags(
                       &setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | group_flags),
                   "posix_spawnattr_setflags");
  if (cwd) {
    check_spawn_call(::posix_spawn_file_actions_addchdir_np(&setup.actions, cwd->c_str()),
                     "posix_spawn_file_actions_addchdir_np");
  }
  // A stream of -1 is not redirected, so the child keeps the caller's own descriptor for it.
  const std::pair<int, int> redirects[] = {{streams.in, 0}, {streams.out, 1}, {streams.err, 2}};
  for (auto [from, to] : redirects) {
    if (from < 0) continue;
    check_spawn_call(::posix_spawn_file_actions_adddup2(&setup.actions, from, to),
                     "posix_spawn_file_actions_adddup2");
  }
  // Everything from 3 upwards is closed, or from just above kLifelineFd when a lifeline is passed,
  // so only the standard streams and the lifeline reach the new program.
  int first_closed = 3;
  if (lifeline >= 0) {
    check_spawn_call(
        ::posix_spawn_file_actions_adddup2(&setup.actions, lifeline, supervisor::kLifelineFd),
        "posix_spawn_file_actions_adddup2");
    first_closed = supervisor::kLifelineFd + 1;
  }
  check_spawn_call(::posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_closed),
                   "posix_spawn_file_actions_addclosefrom_np");
  // posix_spawn returns a failed exec as its error code rather than through errno, and the callers
  // turn it into ProgramNotFound or OsError.
  return ::posix_spawn(&pid, executable, &setup.actions, &setup.attr, argv, envp);
}

// Reads the supervisor's start report; false when it ended without one.
bool read_start_report(int lifeline, supervisor::StartReport& report) {
  // The report arrives as the struct's raw bytes, possibly split over several reads; end of file
  // before the last byte gives false.
  char* into = reinterpret_cast<char*>(&report);
  size_t got = 0;
  while (got < sizeof report) {
    const ssize_t n = ::read(lifeline, into + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ProgramNotFound::ProgramNotFound(const std::string& program)
    : OsError(ENOENT, errno_text(ENOENT, program)), program_(program) {}

// An empty overlay means the caller's own PATH, and no cwd means relative directories count from
// the caller's; EACCES and ENOENT both become nullopt.
std::optional<std::filesystem::path> find_program(const std::string& program) {
  try {
    return resolve_program(program, child_environment({}), std::nullopt);
  } catch (const OsError&) {
    return std::nullopt;
  }
}

namespace detail {

// O_CLOEXEC keeps a concurrently started child from inheriting the descriptor; the spawn's dup2
// gives the intended child a copy without it.
Fd open_null_device(int flags) {
  int fd;
  do {
    fd = ::open("/dev/null", flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw os_error(errno, "open /dev/null");
  return Fd(fd);
}

std::pair<Fd, Fd> make_pipe() {
  int fds[2];
  // fds[0] is the read end and fds[1] the write end, both close-on-exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw os_error(errno, "pipe2");
  return {Fd(fds[0]), Fd(fds[1])};
}

pid_t start(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd,
            const EnvOverlay& overlay, StdStreams streams, Grouping grouping) {
  const Launch launch(argv, cwd, overlay);
  // own_session runs setsid, own_group gives the child a process group of its own, and anything
  // else leaves it in the caller's group.
  const short group_flags = grouping == Grouping::own_session ? POSIX_SPAWN_SETSID
                            : grouping == Grouping::own_group ? POSIX_SPAWN_SETPGROUP
                                                              : 0;
  pid_t pid = 0;
  const int rc = spawn_with(pid, launch.executable().c_str(), launch.argv(), launch.envp(), cwd,
                            streams, group_flags);
  // A missing file is reported under the name the caller gave; any other failure names the
  // resolved executable.
  if (rc == ENOENT) throw ProgramNotFound(argv[0]);
  if (rc != 0) throw OsError(rc, errno_text(rc, launch.executable()));
  return pid;
}

Supervised start_supervised(const std::vector<std::string>& argv,
                            const std::optional<std::filesystem::path>& cwd,
                            const EnvOverlay& overlay, StdStreams streams) {
  const Launch launch(argv, cwd, overlay);
  const std::string& supervisor = supervisor_path();
  std::vector<char*> supervisor_argv = launch.argv_after(supervisor);

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw os_error(errno, "socketpair");
  }
  // The caller keeps `ours` in the result; the other end goes to the supervisor, and SOCK_CLOEXEC
  // keeps both ends out of any other child.
  Fd ours(ends[0]);
  Fd theirs = above_standard_streams(Fd(ends[1]));
  Supervised started{0, std::move(ours)};
  const int rc = spawn_with(started.pid, supervisor.c_str(), supervisor_argv.data(), launch.envp(),
                            cwd, streams, POSIX_SPAWN_SETPGROUP, theirs.get());
  if (rc != 0) {
    throw OsError(rc, errno_text(rc, supervisor) +
                          " (the supervisor of the programs dravik runs; install it beside dravik "
                          "with setup.sh)");
  }
  // The caller drops its copy of the supervisor's end right away; otherwise it would keep the
  // socket open itself and never see end of file when the supervisor exits.
  theirs.reset();

  supervisor::StartReport report;
  // Only a complete report with error 0 is success. Any other outcome kills the group and reaps
  // the supervisor before throwing, since the program may be running.
  if (read_start_report(started.lifeline.get(), report) && report.error == 0) return started;
  // Without a report the program may have started all the same.
  kill_group_and_reap(started.pid);
  if (report.error == ENOENT) throw ProgramNotFound(argv[0]);
  // With error 0 at this point the failure is reported as ECHILD, naming the supervisor and the
  // program.
  if (report.error == 0) {
    throw OsError(ECHILD, supervisor + " ended before it started " + launch.executable());
  }
  throw OsError(report.error, errno_text(report.error, launch.executable()));
}

Fd exit_watch(pid_t pid) {
  // pidfd_open is called through syscall(); the descriptor it returns is close-on-exec and becomes
  // readable once the process exits, which is what run() polls for.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) throw os_error(errno, "pidfd_open " + std::to_string(pid));
  return Fd(fd);
}

// With options 0 this blocks; with WNOHANG a running child makes waitpid return 0, giving nullopt.
// Any other error, ECHILD included, throws.
std::optional<int> reap(pid_t pid, int options) {
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid, &status, options);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) throw os_error(errno, "waitpid " + std::to_string(pid));
  if (rc == 0) return std::nullopt;
  return exit_code_of(status);
}

std::optional<int> reap_supervised(pid_t pid, int lifeline, int options) {
  // info is zeroed because under WNOHANG a child that has not exited leaves si_pid at 0.
  siginfo_t info{};
  int rc;
  do {
    // WNOWAIT leaves the supervisor unreaped, so its pid still names its process group while the
    // lifeline is read and the group is killed.
    rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | options);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) throw os_error(errno, "waitid " + std::to_string(pid));
  if (info.si_pid == 0) return std::nullopt;
  // The supervisor has exited, so its lifeline holds everything it sent.
  char news[64];
  ssize_t n;
  bool exit_reported = false;
  // Reads without blocking until nothing is left; EINTR retries, while end of file or EAGAIN ends
  // the loop. The exit mark in any chunk means the supervisor reported its program's exit.
  while ((n = ::recv(lifeline, news, sizeof news, MSG_DONTWAIT)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0 && std::memchr(news, supervisor::kExitMark, static_cast<size_t>(n)) != nullptr) {
      exit_reported = true;
    }
  }
  // No exit mark means the supervisor was killed outright and its program may still run, so the
  // whole group is killed before the reap.
  if (!exit_reported) ::kill(-pid, SIGKILL);
  return reap(pid, 0);
}

// Retries a non-blocking reap, sleeping 1, 2, 4 and so on up to 50 ms, never beyond the deadline;
// a lifeline of -1 selects the plain reap.
std::optional<int> reap_before(pid_t pid, Clock::time_point deadline, int lifeline) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const auto code = lifeline >= 0 ? reap_supervised(pid, lifeline, WNOHANG) : reap(pid, WNOHANG);
    if (code) return code;
    auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// The group is killed first, and a group that is already gone is ignored; the wait retries only on
// EINTR and discards the status. It is noexcept for use in destructors and before throwing.
void kill_group_and_reap(pid_t pid) noexcept {
  ::kill(-pid, SIGKILL);
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace detail

}  // namespace dravik::process
