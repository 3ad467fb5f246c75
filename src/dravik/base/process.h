// Child processes: the one way dravik starts another program.
//
// A program is started from an argument list, never through a shell.
// argv[0] is looked up on the PATH of the child's environment (the overlay's
// PATH when it sets one), or taken as a path when it holds a "/". The child
// inherits only descriptors 0, 1 and 2 of the calling process, with SIGPIPE
// and SIGXFSZ at their default actions and no blocked signals. Every
// descriptor opened here is close-on-exec, so concurrent starts on other
// threads cannot leak them.
//
// Nothing is ever forked in the calling process, which may hold threads (a
// fork would run the fork handlers of every library loaded, and OpenBLAS's
// deadlock when another thread is inside it): every start is a posix_spawn.
//
// run() starts the program (unless told it needs no supervision) under
// dravik-supervise, a small program of its own that must lie beside the
// running executable (it is built and installed beside dravik). The
// supervisor leads a process group of its own that holds the program and
// everything the program starts, and the group ends with its owner: run()
// kills it when it gives up on the child (time-out, interrupt request,
// exception), and when the calling process dies, even killed outright, the
// supervisor sees its lifeline (a socket whose other end only the caller
// holds) close and kills the group. A Ctrl-C at the terminal reaches only
// dravik. run() feeds the child's standard input, collects its output and
// reaps it. spawn() starts a long-running child and hands back a Child
// handle: in the caller's process group, in a session of its own, or
// supervised as run()'s children are. Children are reaped only by their own
// pid (never waitpid(-1)); the caller must not ignore SIGCHLD. Both
// functions are safe to call from several threads at once, provided no
// thread changes the process environment (setenv) meanwhile.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/error.h"

namespace dravik::process {

// Changes to the calling process's environment for one child: a value sets
// (or replaces) the variable, nullopt removes it; everything else is
// inherited. The calling process's environment is never modified.
using EnvOverlay = std::map<std::string, std::optional<std::string>>;

// argv[0] names no executable file: nothing on the PATH, or no file at the
// given path. The message has the form of Python's FileNotFoundError for the
// same start failure: "[Errno 2] No such file or directory: 'name'" (the name
// always between single quotes, never escaped). code() is ENOENT.
class ProgramNotFound : public OsError {
 public:
  explicit ProgramNotFound(const std::string& program);
  const char* kind() const noexcept override { return "FileNotFoundError"; }
  const std::string& program() const noexcept { return program_; }

 private:
  std::string program_;
};

// What happens to the child's standard output or standard error in run().
enum class Output {
  capture,  // collected into the result
  discard,  // the null device
  inherit,  // the calling process's own stream
};

struct RunOptions {
  // Working directory of the child; nullopt keeps the caller's.
  std::optional<std::filesystem::path> cwd;
  EnvOverlay env;
  // Bytes written to the child's standard input, which is then closed. A
  // child that exits or closes its input early simply gets less.
  std::optional<std::string> stdin_data;
  // Without stdin_data: true passes the caller's standard input to the
  // child, false gives it the null device.
  bool inherit_stdin = false;
  // When the child has not finished in time its process group is killed
  // with SIGKILL, the child reaped, and the result reports timed_out with
  // the output read so far.
  std::optional<std::chrono::milliseconds> timeout;
  Output stdout_mode = Output::capture;
  Output stderr_mode = Output::capture;
  // false starts the program itself, without the supervisor: one program
  // start instead of two. It still leads a process group of its own, which
  // run() kills when it gives up on the child (time-out, interrupt request,
  // exception), but a calling process killed outright leaves the child to
  // finish on its own. Only for short reads that start nothing long-lived
  // (git's plumbing): they end by themselves once their input closes or
  // their output is no longer read.
  bool supervised = true;
};

struct ProcessResult {
  // The exit status, or the negated signal number when a signal ended the
  // child (-9 after SIGKILL), as Python's returncode.
  int exit_code = 0;
  // Raw bytes of the captured streams; empty when not captured.
  std::string stdout_data;
  std::string stderr_data;
  bool timed_out = false;
};

// Runs argv to completion. Standard output and standard error are read and
// standard input is written concurrently, so no amount of data on any of the
// three can deadlock. Without a timeout, the call returns once the child has
// exited and both captured streams reached end of file.
// REQUIRES: argv is not empty; no element, name or value contains a NUL byte
// and no overlay name is empty or contains "=" (else ValueError).
// Throws ProgramNotFound when argv[0] cannot be found, OsError for any other
// failure to start it (a missing cwd, a program without execute permission,
// no dravik-supervise beside the running program) or to talk to it. Under an
// InterruptScope (interrupt.h) a pending interrupt request throws
// Interrupted within a tenth of a second. If an exception leaves run() after
// the start, the child's group is killed and the child reaped first.
ProcessResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

struct SpawnOptions {
  std::optional<std::filesystem::path> cwd;
  EnvOverlay env;
  // Descriptors of the caller that become the child's standard output and
  // standard error (an O_APPEND log file, for instance); nullopt gives the
  // null device. The caller keeps ownership and may close them as soon as
  // spawn() returns.
  std::optional<int> stdout_fd;
  std::optional<int> stderr_fd;
  // true passes the caller's standard input on; false gives the null device.
  bool inherit_stdin = true;
  // Starts the child as the leader of a new session (setsid), so that
  // signals for the caller's terminal or process group (Ctrl-C) never
  // reach it and it outlives the caller's session.
  bool new_session = false;
  // Starts the child under the supervisor, as run() does: the child and
  // everything it starts end with the calling process, also when that is
  // killed outright, or with the handle (see Child). Excludes new_session
  // (else ValueError).
  bool supervised = false;
};

// A started child process. The handle owns the right to reap the child.
// An unsupervised child's life is its own: destroying its handle neither
// kills nor waits for it, so an owner that wants it gone calls send_signal()
// and wait() itself (an unreaped exited child stays a zombie until the
// calling process ends). A supervised child's life is the handle's:
// destroying the handle (or assigning another to it) kills the child's
// process group and reaps it. Move-only; use from one thread at a time.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // For a supervised child, the supervisor's pid: it leads the child's
  // process group, lives exactly as long as the child and exits as it does.
  pid_t pid() const noexcept { return pid_; }

  // The exit code (as ProcessResult::exit_code) once the child has exited,
  // nullopt while it runs. Never blocks.
  std::optional<int> poll();
  // Waits until the child exits and returns its exit code; with a timeout,
  // returns nullopt when it is still running after that long.
  std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Sends `signal` to the child unless it has already been reaped (so a
  // recycled pid is never signalled). For a supervised child, SIGKILL ends
  // its whole process group; SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1 and
  // SIGUSR2 are passed on to the program by its supervisor.
  void send_signal(int signal);

 private:
  friend Child spawn(const std::vector<std::string>&, const SpawnOptions&);
  Child(pid_t pid, int lifeline) : pid_(pid), lifeline_(lifeline) {}
  // Ends a supervised child's group, reaps it and closes the lifeline.
  void end_supervised() noexcept;
  // Reaps the child as detail::reap() does (options 0 or WNOHANG), a
  // supervised one as detail::reap_supervised().
  std::optional<int> reap_child(int options);

  pid_t pid_;
  std::optional<int> exit_code_;
  int lifeline_ = -1;  // the caller's end of a supervised child's lifeline
};

// The file that run() and spawn() would execute for `program` with the
// calling process's environment: `program` itself when it holds a "/", else
// the first executable file of that name in a directory of PATH; nullopt
// when there is none.
std::optional<std::filesystem::path> find_program(const std::string& program);

// Starts argv and returns its handle at once. REQUIRES and start failures as
// for run().
Child spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Captured output read as text: UTF-8 with U+FFFD for invalid bytes (so a
// program printing Latin-1 cannot fail its caller), "\r\n" and lone "\r"
// turned into "\n".
std::string decode_output(const std::string& bytes);

}  // namespace dravik::process
