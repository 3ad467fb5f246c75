// dravik-supervise: runs one program for dravik's process runner and ties
// the program's life to its owner's (the contract is in
// dravik/base/supervisor_protocol.h).
//
// It is a program of its own because only a process without threads may
// fork safely: dravik starts it with posix_spawn, and it forks the program.
// It leads the process group that holds the program and everything the
// program starts. While the program runs it waits for three things at once:
//  - the program's exit: it exits the same way (status, or signal without
//    a core file of its own);
//  - SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2: passed on to the
//    program;
//  - end of file on the lifeline: the owner is gone or let go, so the whole
//    group is killed.
// The program has SIGKILL as its parent-death signal, so it also ends when
// the supervisor itself is killed outright.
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

// Forks and executes the program; returns its pid, or -1 after reporting
// why it could not start.
pid_t start(char* executable, char** argv) {
  int failure[2];
  if (::pipe2(failure, O_CLOEXEC) != 0) {
    report(errno);
    return -1;
  }
  const pid_t supervisor = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    report(errno);
    return -1;
  }
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != supervisor) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(executable, argv, environ);
    const int code = errno;
    while (::write(failure[1], &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(failure[1]);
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
    pollfd owner{kLifelineFd, POLLIN, 0};
    if (::ppoll(&owner, 1, nullptr, &waiting) > 0) {
      char byte;
      const ssize_t n = ::recv(kLifelineFd, &byte, 1, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) end_group();
    }
  }
}
