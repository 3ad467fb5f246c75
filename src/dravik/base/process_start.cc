#include "dravik/base/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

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

}  // namespace

ProgramNotFound::ProgramNotFound(const std::string& program)
    : OsError(ENOENT, errno_text(ENOENT, program)), program_(program) {}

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
  if (argv.empty()) throw ValueError("empty argument list");
  for (const std::string& arg : argv) require_no_nul(arg, "argument");
  std::vector<std::string> environment = child_environment(overlay);
  if (cwd) require_directory(*cwd);
  std::string executable = resolve_program(argv[0], environment, cwd);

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

  std::vector<char*> child_argv;
  for (const std::string& arg : argv) child_argv.push_back(const_cast<char*>(arg.c_str()));
  child_argv.push_back(nullptr);
  std::vector<char*> child_envp;
  for (std::string& entry : environment) child_envp.push_back(entry.data());
  child_envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attr, child_argv.data(),
                         child_envp.data());
  if (rc == ENOENT) throw ProgramNotFound(argv[0]);
  if (rc != 0) throw OsError(rc, errno_text(rc, executable));
  return pid;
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
