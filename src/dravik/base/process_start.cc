#include "dravik/base/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace dravik::process {
namespace {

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
  for (const auto& [name, value] : overlay) {
    if (name.empty() || name.find('=') != std::string::npos) {
      throw ValueError("illegal environment variable name: '" + name + "'");
    }
    require_no_nul(name, "environment variable name");
    if (value) require_no_nul(*value, "environment variable value");
  }
  std::vector<std::string> entries;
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
  if (program.find('/') != std::string::npos) return program;
  if (program.empty()) throw ProgramNotFound(program);
  std::string_view search = "/bin:/usr/bin";
  for (const std::string& entry : environment) {
    if (entry.starts_with("PATH=")) search = std::string_view(entry).substr(5);
  }
  bool seen_unusable = false;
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
  if (seen_unusable) throw OsError(EACCES, errno_text(EACCES, program));
  throw ProgramNotFound(program);
}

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
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> environment_;
  std::string executable_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// posix_spawn's attribute and file-action objects, destroyed on scope exit.
struct SpawnSetup {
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

int exit_code_of(int status) {
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// What the forked supervisor and its child need, prepared before the fork:
// after it only async-signal-safe calls are made.
struct SupervisedLaunch {
  const char* executable;
  char* const* argv;
  char* const* envp;
  const char* cwd;  // nullptr keeps the caller's
  detail::StdStreams streams;
  int error_fd;  // the write end of the pipe that reports a failed start
  pid_t parent;
};

// Reports `code` as the start failure and ends the calling process.
[[noreturn]] void fail_start(int error_fd, int code) {
  while (::write(error_fd, &code, sizeof code) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

void set_handler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void kill_own_group(int) { ::kill(0, SIGKILL); }

// The supervisor: leader of a new process group that holds the command and
// everything it starts. It is told by SIGTERM when the thread that forked it
// ends (or by anyone who wants the group gone) and then kills the group.
[[noreturn]] void supervise(const SupervisedLaunch& launch) {
  ::setpgid(0, 0);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) set_handler(signal, kill_own_group);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != launch.parent) kill_own_group(0);

  if (launch.cwd != nullptr && ::chdir(launch.cwd) != 0) fail_start(launch.error_fd, errno);
  const std::pair<int, int> redirects[] = {
      {launch.streams.in, 0}, {launch.streams.out, 1}, {launch.streams.err, 2}};
  for (auto [from, to] : redirects) {
    if (from >= 0 && ::dup2(from, to) < 0) fail_start(launch.error_fd, errno);
  }
  // Keep nothing of the caller's: a pipe of another child held open here
  // would delay that child's end of file until this group ends.
  if (launch.error_fd > 3) ::close_range(3, launch.error_fd - 1, 0);
  ::close_range(launch.error_fd + 1, ~0U, 0);

  const pid_t supervisor = ::getpid();
  pid_t child = ::fork();
  if (child < 0) fail_start(launch.error_fd, errno);
  if (child == 0) {
    // A supervisor killed outright (kill -9 of everything named dravik)
    // cannot stop the group; the command then goes with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != supervisor) ::_exit(127);
    set_handler(SIGPIPE, SIG_DFL);
    set_handler(SIGXFSZ, SIG_DFL);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) set_handler(signal, SIG_DFL);
    ::execve(launch.executable, launch.argv, launch.envp);
    fail_start(launch.error_fd, errno);
  }
  ::close(launch.error_fd);
  for (int fd = 0; fd <= 2; ++fd) ::close(fd);  // end of file follows the command alone

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) ::_exit(127);
  }
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  // End by the command's signal, without a core file of our own.
  const int signal = WTERMSIG(status);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  set_handler(signal, SIG_DFL);
  ::kill(::getpid(), signal);
  ::_exit(128 + signal);
}

}  // namespace

ProgramNotFound::ProgramNotFound(const std::string& program)
    : OsError(ENOENT, errno_text(ENOENT, program)), program_(program) {}

std::optional<std::filesystem::path> find_program(const std::string& program) {
  try {
    return resolve_program(program, child_environment({}), std::nullopt);
  } catch (const OsError&) {
    return std::nullopt;
  }
}

namespace detail {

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
  if (::pipe2(fds, O_CLOEXEC) != 0) throw os_error(errno, "pipe2");
  return {Fd(fds[0]), Fd(fds[1])};
}

pid_t start(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd,
            const EnvOverlay& overlay, StdStreams streams, bool new_session) {
  const Launch launch(argv, cwd, overlay);
  SpawnSetup setup;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  check_spawn_call(::posix_spawnattr_setsigmask(&setup.attr, &none), "posix_spawnattr_setsigmask");
  check_spawn_call(::posix_spawnattr_setsigdefault(&setup.attr, &defaults),
                   "posix_spawnattr_setsigdefault");
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session) flags |= POSIX_SPAWN_SETSID;
  check_spawn_call(::posix_spawnattr_setflags(&setup.attr, flags), "posix_spawnattr_setflags");
  if (cwd) {
    check_spawn_call(::posix_spawn_file_actions_addchdir_np(&setup.actions, cwd->c_str()),
                     "posix_spawn_file_actions_addchdir_np");
  }
  const std::pair<int, int> redirects[] = {{streams.in, 0}, {streams.out, 1}, {streams.err, 2}};
  for (auto [from, to] : redirects) {
    if (from < 0) continue;
    check_spawn_call(::posix_spawn_file_actions_adddup2(&setup.actions, from, to),
                     "posix_spawn_file_actions_adddup2");
  }
  check_spawn_call(::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3),
                   "posix_spawn_file_actions_addclosefrom_np");

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, launch.executable().c_str(), &setup.actions, &setup.attr,
                         launch.argv(), launch.envp());
  if (rc == ENOENT) throw ProgramNotFound(argv[0]);
  if (rc != 0) throw OsError(rc, errno_text(rc, launch.executable()));
  return pid;
}

pid_t start_supervised(const std::vector<std::string>& argv,
                       const std::optional<std::filesystem::path>& cwd, const EnvOverlay& overlay,
                       StdStreams streams) {
  const Launch launch(argv, cwd, overlay);
  const std::string cwd_text = cwd ? cwd->string() : std::string();

  auto [error_read, error_write] = make_pipe();
  const SupervisedLaunch supervised{launch.executable().c_str(),
                                    launch.argv(),
                                    launch.envp(),
                                    cwd ? cwd_text.c_str() : nullptr,
                                    streams,
                                    error_write.get(),
                                    ::getpid()};
  pid_t pid = ::fork();
  if (pid < 0) throw os_error(errno, "fork");
  if (pid == 0) supervise(supervised);
  ::setpgid(pid, pid);  // also here, so the group exists before anyone signals it
  error_write.reset();

  int code = 0;
  ssize_t n;
  do {
    n = ::read(error_read.get(), &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return pid;  // the command runs: its exec closed the pipe
  reap(pid, 0);
  if (code == ENOENT) throw ProgramNotFound(argv[0]);
  throw OsError(code, errno_text(code, launch.executable()));
}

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

std::optional<int> reap_before(pid_t pid, Clock::time_point deadline) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (auto code = reap(pid, WNOHANG)) return code;
    auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace detail

}  // namespace dravik::process
