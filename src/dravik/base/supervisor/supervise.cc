// dravik-supervise: runs one program for dravik's process runner and ties
// the program's life to its owner's (the contract is in
// dravik/base/supervisor_protocol.h).
//
// dravik starts it with posix_spawn; it forks and executes the program
// itself, so that the program gets SIGKILL as its parent-death signal, which
// posix_spawn cannot set, without a program start of its own. It leads the process group that holds
// the program and everything the program starts. While the program runs it waits for three things
// at once:
//  - the program's exit: it exits the same way (status, or signal without
//    a core file of its own);
//  - SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2: passed on to the
//    program;
//  - end of file on the lifeline: the owner is gone or let go, so the whole
//    group is killed;
//  - a connection to pass on to the program, when it runs in a network of
//    its own (network_guard.h).
// Through its parent-death signal the program also ends when the supervisor
// itself is killed outright.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dravik/base/supervisor/confinement.h"
#include "dravik/base/supervisor/network_guard.h"
#include "dravik/base/supervisor_protocol.h"

extern char** environ;

namespace {

using dravik::process::supervisor::kLifelineFd;
using dravik::process::supervisor::StartReport;

constexpr int kPassedOn[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

volatile sig_atomic_t received[NSIG];

void note(int signal) { received[signal] = 1; }

void set_action(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void report(int error) {
  const StartReport start{error};
  while (::send(kLifelineFd, &start, sizeof start, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void end_group() {
  ::kill(0, SIGKILL);
  ::_exit(128 + SIGKILL);
}

// Ends this process as the program ended.
[[noreturn]] void exit_like(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  set_action(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::kill(::getpid(), signal);
  ::_exit(128 + signal);
}

pid_t reap(pid_t child, int options, int& status) {
  pid_t rc;
  do {
    rc = ::waitpid(child, &status, options);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Starts the program in a child forked from this small single-threaded
// process, with no blocked signals and the handled ones at their default
// actions; returns its pid, or -1 after reporting why it could not start.
// The child sets its parent-death signal, makes sure the supervisor did not
// die before that, confines itself as its environment asks (confinement.h)
// and executes the program; a failed confinement or execve sends its errno
// back on a pipe that a successful execve closes.
pid_t start(char* executable, char** argv) {
  int failure[2];
  if (::pipe2(failure, O_CLOEXEC) != 0) {
    report(errno);
    return -1;
  }
  const pid_t supervisor = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(failure[0]);
    set_action(SIGCHLD, SIG_DFL);
    for (int signal : kPassedOn) set_action(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != supervisor) ::_exit(127);
    int code = dravik::process::supervisor::confine_from_environment();
    if (code == 0) {
      ::execve(executable, argv, environ);
      code = errno;
    }
    while (::write(failure[1], &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  const int fork_error = errno;
  ::close(failure[1]);
  if (child < 0) {
    ::close(failure[0]);
    report(fork_error);
    return -1;
  }
  int code = 0;
  ssize_t n;
  do {
    n = ::read(failure[0], &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  ::close(failure[0]);
  if (n > 0) {
    report(code);
    int status;
    reap(child, 0, status);
    return -1;
  }
  report(0);
  return child;
}

}  // namespace

int main(int argc, char** argv) {
  struct stat lifeline;
  if (argc < 3 || ::fstat(kLifelineFd, &lifeline) != 0 || !S_ISSOCK(lifeline.st_mode)) {
    std::fprintf(stderr, "%s: starts programs for dravik, which runs it; not for use by hand\n",
                 argv[0]);
    return 2;
  }
  ::fcntl(kLifelineFd, F_SETFD, FD_CLOEXEC);

  // The signals are blocked except while waiting, so none is missed between
  // a check and the wait.
  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGCHLD);
  for (int signal : kPassedOn) sigaddset(&handled, signal);
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  set_action(SIGCHLD, note);
  for (int signal : kPassedOn) set_action(signal, note);

  dravik::process::supervisor::NetworkGuard guard;
  if (!dravik::process::supervisor::prepare_network_guard(guard)) {
    // As the program itself would have failed to listen.
    report(0);
    return 1;
  }
  const pid_t child = start(argv[1], argv + 2);
  if (child < 0) return 127;
  // End of file on the program's output follows the program alone.
  for (int fd = 0; fd <= 2; ++fd) ::close(fd);

  sigset_t waiting;
  sigemptyset(&waiting);
  for (;;) {
    int status = 0;
    if (reap(child, WNOHANG, status) == child) exit_like(status);
    for (int signal : kPassedOn) {
      if (received[signal] != 0) {
        received[signal] = 0;
        ::kill(child, signal);
      }
    }
    pollfd waited[2] = {{kLifelineFd, POLLIN, 0}, {guard.listener, POLLIN, 0}};
    if (::ppoll(waited, guard.listener >= 0 ? 2 : 1, nullptr, &waiting) > 0) {
      if (waited[0].revents != 0) {
        char byte;
        const ssize_t n = ::recv(kLifelineFd, &byte, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) end_group();
      }
      if (waited[1].revents != 0) dravik::process::supervisor::accept_guarded(guard);
    }
  }
}
