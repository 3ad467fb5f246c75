// dravik-supervise: runs one program for dravik's process runner and ties
// the program's life to its owner's (the contract is in
// dravik/base/supervisor_protocol.h).
//
// dravik starts it with posix_spawn; it confines itself as the program's
// environment asks (confinement.h) and starts the program with posix_spawn
// too, so the program inherits the confinement and a run costs two program
// starts. It leads the process group that holds the program and everything
// the program starts. While the program runs it waits for four things at
// once:
//  - the program's exit: it reports it on the lifeline and exits the same
//    way (status, or signal without a core file of its own);
//  - SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2: passed on to the
//    program;
//  - end of file on the lifeline: the owner is gone or let go, so the whole
//    group is killed;
//  - a connection to pass on to the program, when it runs in a network of
//    its own (network_guard.h).
// When the supervisor itself is killed outright, its lifeline closes without
// the exit report and the owner kills the group.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

void report_exit() {
  const char mark = dravik::process::supervisor::kExitMark;
  while (::send(kLifelineFd, &mark, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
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

// Starts the program with no blocked signals and the handled ones at their
// default actions; returns its pid, or -1 after reporting why it could not
// start.
pid_t start(char* executable, char** argv) {
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGCHLD);
  for (int signal : kPassedOn) sigaddset(&defaults, signal);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  const int rc = ::posix_spawn(&child, executable, nullptr, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  report(rc);
  return rc == 0 ? child : -1;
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
  // Confined before the program starts and before any thread does, so that
  // both inherit it.
  if (const int error = dravik::process::supervisor::confine_from_environment(); error != 0) {
    report(error);
    return 127;
  }
  const pid_t child = start(argv[1], argv + 2);
  if (child < 0) return 127;
  // End of file on the program's output follows the program alone.
  for (int fd = 0; fd <= 2; ++fd) ::close(fd);

  sigset_t waiting;
  sigemptyset(&waiting);
  for (;;) {
    int status = 0;
    if (reap(child, WNOHANG, status) == child) {
      report_exit();
      exit_like(status);
    }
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
