/*
 * Exercises run(), which starts a program, feeds it input and returns its exit code and captured
 * output in a ProcessResult, and spawn(), which returns a Child handle to poll, wait on and
 * signal. Options choose supervised or direct start, working directory, an environment overlay, a
 * timeout and where each stream goes. ProcessTest gives each test a scratch directory, compared by
 * its canonical path with what pwd and /proc report. Several tests write the pids of a shell and
 * its background sleep to a file, then check through testkit::all_end that a time-out, an
 * interrupt, a destroyed handle or a killed caller ended both.
 */
#include "dravik/base/process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "dravik/base/interrupt.h"
#include "dravik/base/text.h"
#include "expect_error.h"
#include "processes.h"
#include "scratch.h"

namespace dravik::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

class ProcessTest : public ::testing::Test {
 protected:
  // Sets permissions exactly after writing, so a test can make a file lacking the execute bit.
  void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
    std::ofstream(path) << text;
    fs::permissions(path, perms);
  }

  testkit::ScratchDir scratch_;
  // Declared after scratch_ because members initialise in declaration order, so the directory
  // already exists when it is made canonical.
  const fs::path dir_ = fs::canonical(scratch_.path());
};

// The whole script is a single argument to sh -c, so any quoting inside it is left to the shell.
ProcessResult sh(const std::string& script, RunOptions options = {}) {
  return run({"sh", "-c", script}, options);
}

TEST_F(ProcessTest, ExitCodesAndCapturedStreams) {
  struct Case {
    const char* script;
    int exit_code;
  };
  // A child ended by a signal reports minus the signal number, -9 for kill -9 and -15 for TERM,
  // and output written before the kill is still captured.
  const Case cases[] = {
      {"printf out; printf err >&2; exit 0", 0},
      {"printf out; printf err >&2; exit 3", 3},
      {"printf out; printf err >&2; kill -9 $$", -9},
      {"printf out; printf err >&2; kill -TERM $$", -15},
  };
  // Supervised and direct starts must give the same codes and streams, so supervision shows in
  // neither.
  for (bool supervised : {true, false}) {
    RunOptions options;
    options.supervised = supervised;
    for (const Case& c : cases) {
      ProcessResult result = sh(c.script, options);
      EXPECT_EQ(result.exit_code, c.exit_code) << c.script << (supervised ? "" : " (direct)");
      EXPECT_EQ(result.stdout_data, "out") << c.script;
      EXPECT_EQ(result.stderr_data, "err") << c.script;
      EXPECT_FALSE(result.timed_out);
    }
    // A child started directly leads a process group of its own, as a
    // supervisor does: the group is what run() kills when it gives up.
    ProcessResult group = sh("echo $$; cut -d' ' -f5 /proc/$$/stat", options);
    // The first line is the shell's pid from $$, the second its process group, field 5 of
    // /proc/$$/stat.
    const std::vector<std::string> ids = text::splitlines(group.stdout_data);
    ASSERT_EQ(ids.size(), 2u) << group.stdout_data;
    // Only a direct shell leads its own group; a supervised one is in its supervisor's group, so
    // there only the difference from the test's own group is checked.
    if (!supervised) EXPECT_EQ(ids[0], ids[1]);
    EXPECT_NE(ids[1], std::to_string(::getpgrp()));
  }

  RunOptions discard_stdout;
  // Output::discard drops standard output while standard error is still captured.
  discard_stdout.stdout_mode = Output::discard;
  ProcessResult result = sh("printf out; printf err >&2", discard_stdout);
  EXPECT_EQ(result.stdout_data, "");
  EXPECT_EQ(result.stderr_data, "err");
}

// Both a bare name searched on PATH and a missing absolute path give ProgramNotFound, whose
// message quotes the program exactly as given.
TEST_F(ProcessTest, MissingProgramIsProgramNotFound) {
  for (const std::string& program :
       {std::string("dravik-no-such-program"), (dir_ / "missing").string()}) {
    testkit::expect_error<ProgramNotFound>(
        [&] {
          run({program, "arg"});
        },
        [&](const ProgramNotFound& e) {
          EXPECT_STREQ(e.what(),
                       ("[Errno 2] No such file or directory: '" + program + "'").c_str());
          EXPECT_EQ(e.code(), ENOENT);
          EXPECT_EQ(e.program(), program);
          EXPECT_STREQ(e.kind(), "FileNotFoundError");
        });
  }
}

// Only a program that is not there counts as ProgramNotFound: a file found but not executable
// gives EACCES whether reached through PATH or by path, and a missing working directory gives
// ENOENT as a plain OsError. ProgramNotFound is caught first so it fails the case even if it is
// also an OsError.
TEST_F(ProcessTest, OtherStartFailuresAreNotProgramNotFound) {
  // Readable and writable but not executable: found on PATH, yet it cannot run.
  write_file(dir_ / "plain", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
  RunOptions on_dir_path;
  on_dir_path.env["PATH"] = dir_.string();
  RunOptions missing_cwd;
  missing_cwd.cwd = dir_ / "no-such-dir";

  struct Case {
    std::vector<std::string> argv;
    RunOptions options;
    int code;
  };
  const Case cases[] = {
      {{"plain"}, on_dir_path, EACCES},
      {{(dir_ / "plain").string()}, {}, EACCES},
      {{"true"}, missing_cwd, ENOENT},
  };
  for (const Case& c : cases) {
    try {
      run(c.argv, c.options);
      ADD_FAILURE() << c.argv[0] << " started";
    } catch (const ProgramNotFound& e) {
      ADD_FAILURE() << e.what();
    } catch (const OsError& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
    }
  }
}

TEST_F(ProcessTest, InvalidArgumentsAreRefusedBeforeStarting) {
  using namespace std::string_literals;
  struct Case {
    std::vector<std::string> argv;
    EnvOverlay env;
  };
  // Refused before anything starts: an empty argv, a NUL inside an argument or an environment
  // value, a name holding '=' and an empty name. The s suffix keeps the NUL inside the string
  // instead of ending the literal there.
  const Case cases[] = {
      {{}, {}},
      {{"echo", "a\0b"s}, {}},
      {{"true"}, {{"A=B", "x"}}},
      {{"true"}, {{"", "x"}}},
      {{"true"}, {{"NAME", "a\0b"s}}},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.env = c.env;
    EXPECT_THROW(run(c.argv, options), ValueError);
  }
}

// The overlay applies to the child only: added and replaced names show there, a nullopt value
// removes a name, names not listed pass through, and the caller's own environment stays as it was.
TEST_F(ProcessTest, EnvironmentOverlaySetsReplacesAndRemoves) {
  ASSERT_EQ(::setenv("DRAVIK_TEST_KEPT", "kept", 1), 0);
  ASSERT_EQ(::setenv("DRAVIK_TEST_REPLACED", "old", 1), 0);
  ASSERT_EQ(::setenv("DRAVIK_TEST_REMOVED", "gone", 1), 0);
  RunOptions options;
  options.env = {{"DRAVIK_TEST_ADDED", "new value"},
                 {"DRAVIK_TEST_REPLACED", "replaced"},
                 {"DRAVIK_TEST_REMOVED", std::nullopt}};
  std::string out = run({"env"}, options).stdout_data;

  EXPECT_THAT(out, HasSubstr("DRAVIK_TEST_KEPT=kept\n"));
  EXPECT_THAT(out, HasSubstr("DRAVIK_TEST_ADDED=new value\n"));
  EXPECT_THAT(out, HasSubstr("DRAVIK_TEST_REPLACED=replaced\n"));
  EXPECT_THAT(out, Not(HasSubstr("DRAVIK_TEST_REPLACED=old")));
  EXPECT_THAT(out, Not(HasSubstr("DRAVIK_TEST_REMOVED")));
  EXPECT_STREQ(std::getenv("DRAVIK_TEST_REPLACED"), "old");
  EXPECT_EQ(std::getenv("DRAVIK_TEST_ADDED"), nullptr);
}

TEST_F(ProcessTest, ProgramIsLookedUpOnTheOverlayPath) {
  fs::create_directory(dir_ / "bin");
  write_file(dir_ / "bin" / "dravik-probe", "#!/bin/sh\necho probe \"$1\"\n", fs::perms::owner_all);
  RunOptions options;
  // The search uses PATH from the overlay, not the caller's: /nonexistent is passed over, and
  // without the overlay the same name is not found.
  options.env["PATH"] = "/nonexistent:" + (dir_ / "bin").string();
  EXPECT_EQ(run({"dravik-probe", "x y"}, options).stdout_data, "probe x y\n");
  EXPECT_THROW(run({"dravik-probe"}), ProgramNotFound);

  // A relative PATH entry counts from the child's working directory.
  options.env["PATH"] = "bin";
  options.cwd = dir_;
  // No argument is given, so $1 is empty and the line is "probe " and a newline.
  EXPECT_EQ(run({"dravik-probe"}, options).stdout_data, "probe \n");
}

TEST_F(ProcessTest, RunsInTheGivenWorkingDirectory) {
  RunOptions options;
  options.cwd = dir_;
  EXPECT_EQ(run({"pwd"}, options).stdout_data, dir_.string() + "\n");
}

TEST_F(ProcessTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Standard error is written first: reading standard output to its end
  // before standard error would block both sides.
  const size_t size = 8 << 20;
  ProcessResult result =
      sh("head -c 8388608 /dev/zero | tr '\\0' e >&2; head -c 8388608 /dev/zero | tr '\\0' o");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stdout_data, std::string(size, 'o'));
  EXPECT_EQ(result.stderr_data, std::string(size, 'e'));
}

TEST_F(ProcessTest, LargeStdinIsFedWhileOutputIsRead) {
  // More than a pipe holds: run() must keep writing input while draining cat's output, or both
  // sides block once cat's output pipe fills. i * 7 % 256 covers every byte value, NUL included.
  std::string input(8 << 20, '\0');
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7 % 256);
  RunOptions options;
  options.stdin_data = input;
  ProcessResult result = run({"cat"}, options);
  EXPECT_EQ(result.exit_code, 0);
  // EXPECT_TRUE on == keeps gtest from printing two 8 MiB strings on failure; only the size is
  // shown.
  EXPECT_TRUE(result.stdout_data == input) << result.stdout_data.size() << " bytes back";
}

TEST_F(ProcessTest, ChildThatIgnoresItsInputDoesNotBreakTheCaller) {
  // true exits without reading its 8 MiB of input, and writing into a pipe nobody reads must
  // neither end nor fail the caller; an empty stdin_data gives cat an end of file at once.
  RunOptions options;
  options.stdin_data = std::string(8 << 20, 'x');
  EXPECT_EQ(run({"true"}, options).exit_code, 0);
  options.stdin_data = "";
  EXPECT_EQ(run({"cat"}, options).stdout_data, "");
}

TEST_F(ProcessTest, StdinIsTheNullDeviceByDefault) {
  // With no stdin_data cat sees end of file at once instead of waiting on the test's own input.
  ProcessResult result = run({"cat"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stdout_data, "");
}

TEST_F(ProcessTest, TimeoutKillsTheChild) {
  struct Case {
    const char* script;
    const char* output;
  };
  // A 200 ms limit against a 5 s sleep: the run must come back well under 4 s with timed_out set,
  // exit code -SIGKILL and the output written before the kill.
  const Case cases[] = {
      // The grandchild keeps the output pipe open after the child is killed.
      {"echo started; sleep 5", "started\n"},
      // The child closes its output and keeps running.
      {"exec sleep 5 >/dev/null 2>&1", ""},
  };
  for (bool supervised : {true, false}) {
    for (const Case& c : cases) {
      RunOptions options;
      options.timeout = 200ms;
      options.supervised = supervised;
      auto begin = std::chrono::steady_clock::now();
      ProcessResult result = sh(c.script, options);
      EXPECT_TRUE(result.timed_out) << c.script;
      EXPECT_EQ(result.exit_code, -SIGKILL) << c.script;
      EXPECT_EQ(result.stdout_data, c.output) << c.script;
      EXPECT_LT(std::chrono::steady_clock::now() - begin, 4s) << c.script;
    }
  }

  RunOptions generous;
  // A limit far above the run's length leaves timed_out false.
  generous.timeout = 30s;
  ProcessResult quick = sh("echo done", generous);
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.stdout_data, "done\n");
}

// Reads whitespace-separated pids up to the first token that is not a number, so text that is
// empty or cut short gives fewer pids.
std::vector<pid_t> pids_in(const std::string& text) {
  std::vector<pid_t> pids;
  std::istringstream in(text);
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// A child's own children die with it: on a time-out, on an interrupt
// request, and when the caller is killed outright.
TEST_F(ProcessTest, WhatAChildStartedEndsWithTheCaller) {
  // $$ is the shell and $! its background sleep, so two pids are printed, and wait keeps the shell
  // alive as long as the sleep.
  const std::string family = "echo $$; sleep 30 & echo $!; wait";
  std::vector<pid_t> pids;
  for (bool supervised : {true, false}) {
    RunOptions options;
    options.timeout = 300ms;
    options.supervised = supervised;
    ProcessResult timed_out = sh(family, options);
    EXPECT_TRUE(timed_out.timed_out);
    pids = pids_in(timed_out.stdout_data);
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_TRUE(testkit::all_end(pids)) << "a time-out left " << timed_out.stdout_data;

    // Within the scope a SIGINT to this process becomes an Interrupted exception from run()
    // instead of ending the test binary.
    InterruptScope scope;
    // Sent from another thread after 200 ms, while run() is blocked on the shell.
    std::thread ctrl_c([] {
      std::this_thread::sleep_for(200ms);
      ::kill(::getpid(), SIGINT);
    });
    // With no timeout, only the interrupt can end the 30 s sleep.
    options.timeout.reset();
    auto begin = std::chrono::steady_clock::now();
    try {
      // The pids go to a file because an interrupted run() returns no output to read them from.
      sh("echo $$ > '" + (dir_ / "pids").string() + "'; sleep 30 & echo $! >> '" +
             (dir_ / "pids").string() + "'; wait",
         options);
      ADD_FAILURE() << "the interrupt request was not noticed";
    } catch (const Interrupted& interrupted) {
      EXPECT_EQ(interrupted.signal, SIGINT);
    }
    ctrl_c.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_EQ(interrupt_signal(), SIGINT);
    EXPECT_TRUE(testkit::all_end(pids_in(testkit::read_file(dir_ / "pids"))))
        << "an interrupt left " << testkit::read_file(dir_ / "pids");
  }

  const fs::path pid_file = dir_ / "pids";
  // The forked caller is killed with SIGKILL mid-run, so nothing of its own can clean up; its
  // children must still end.
  pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    run({"sh", "-c", "{ echo $$; sleep 30 & echo $!; } > '" + pid_file.string() + "'; wait"});
    ::_exit(0);
  }
  // Polls up to 500 × 10 ms, 5 s, for both pids to be written before killing the caller.
  for (int i = 0; i < 500 && pids_in(testkit::read_file(pid_file)).size() < 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ::kill(caller, SIGKILL);
  int status = 0;
  ::waitpid(caller, &status, 0);
  pids = pids_in(testkit::read_file(pid_file));
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(testkit::all_end(pids)) << "a killed caller left " << testkit::read_file(pid_file);
}

// A supervised child gets the signals sent to it and exits with the
// program's status; it and what it started end with its handle, and with
// its caller killed outright.
TEST_F(ProcessTest, ASupervisedChildEndsWithItsHandleOrItsCaller) {
  SpawnOptions options;
  options.supervised = true;
  options.cwd = dir_;
  // The program exits with 7 from its TERM trap, which shows a signal sent through the handle
  // reaches the program and its status comes back through wait().
  Child trapping =
      spawn({"sh", "-c", "trap 'exit 7' TERM; : > ready; while :; do sleep 0.05; done"}, options);
  // Waits for the ready file so SIGTERM is not sent before the trap is set; earlier, the shell
  // would die of the signal instead of exiting with 7.
  for (int i = 0; i < 500 && !fs::exists(dir_ / "ready"); ++i) std::this_thread::sleep_for(10ms);
  trapping.send_signal(SIGTERM);
  EXPECT_EQ(trapping.wait(5s), 7);

  const std::string family = "{ echo $$; sleep 30 & echo $!; } > pids; wait";
  auto started = [&] {
    for (int i = 0; i < 500 && pids_in(testkit::read_file(dir_ / "pids")).size() < 2; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    return pids_in(testkit::read_file(dir_ / "pids"));
  };
  // Emptied first so started() waits for this family's pids, not ones left in the file.
  testkit::write_file(dir_ / "pids", "");
  std::vector<pid_t> pids;
  {
    // The Child goes out of scope at the closing brace without wait(); its destructor must end the
    // shell and its sleep.
    Child child = spawn({"sh", "-c", family}, options);
    pids = started();
  }
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(testkit::all_end(pids))
      << "a destroyed handle left " << testkit::read_file(dir_ / "pids");

  testkit::write_file(dir_ / "pids", "");
  pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  // The forked caller holds the Child and pauses until SIGKILL, so the handle's destructor never
  // runs.
  if (caller == 0) {
    Child child = spawn({"sh", "-c", family}, options);
    for (;;) ::pause();
  }
  pids = started();
  ::kill(caller, SIGKILL);
  int status = 0;
  ::waitpid(caller, &status, 0);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(testkit::all_end(pids))
      << "a killed caller left " << testkit::read_file(dir_ / "pids");

  // new_session cannot be combined with supervised: spawn throws ValueError.
  options.new_session = true;
  EXPECT_THROW(spawn({"true"}, options), ValueError);
}

// A supervisor killed outright, while its caller lives, takes its program
// and what that started with it, under run() and under a Child handle.
TEST_F(ProcessTest, ASupervisorKilledOutrightEndsItsGroup) {
  // The supervisor has long reported the start when the program kills it.
  const std::string family =
      "{ echo $$; sleep 30 & echo $!; } > pids; sleep 1; kill -9 $PPID; wait";
  // ASSERT inside a lambda only returns from the lambda, so a missing pid still lets the test go
  // on.
  auto family_ends = [&](const char* how) {
    const std::vector<pid_t> pids = pids_in(testkit::read_file(dir_ / "pids"));
    ASSERT_EQ(pids.size(), 2u) << how;
    EXPECT_TRUE(testkit::all_end(pids)) << how << " left " << testkit::read_file(dir_ / "pids");
  };
  RunOptions options;
  options.cwd = dir_;
  // $PPID is the supervisor, and run() reports the -SIGKILL it died of.
  EXPECT_EQ(sh(family, options).exit_code, -SIGKILL);
  family_ends("run()");

  SpawnOptions supervised;
  supervised.supervised = true;
  supervised.cwd = dir_;
  testkit::write_file(dir_ / "pids", "");
  Child child = spawn({"sh", "-c", "{ echo $$; sleep 30 & echo $!; } > pids; wait"}, supervised);
  for (int i = 0; i < 500 && pids_in(testkit::read_file(dir_ / "pids")).size() < 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ::kill(child.pid(), SIGKILL);
  EXPECT_EQ(child.wait(), -SIGKILL);
  family_ends("a Child");
}

// Nothing is forked in the calling process, so no library's fork handler
// runs (OpenBLAS's deadlocks while another thread works inside it).
TEST_F(ProcessTest, StartingAChildRunsNoForkHandler) {
  // pthread_atfork handlers cannot be removed, so registering is static and done once even if the
  // test repeats; the counter is reset instead.
  static std::atomic<int> handler_calls = 0;
  static const int registered = ::pthread_atfork([] { ++handler_calls; }, nullptr, nullptr);
  ASSERT_EQ(registered, 0);
  handler_calls = 0;
  EXPECT_EQ(run({"true"}).exit_code, 0);
  EXPECT_EQ(spawn({"true"}).wait(), 0);
  SpawnOptions supervised;
  supervised.supervised = true;
  EXPECT_EQ(spawn({"true"}, supervised).wait(), 0);
  EXPECT_EQ(handler_calls, 0);
}

TEST_F(ProcessTest, ChildInheritsOnlyTheStandardDescriptors) {
  // Opened without O_CLOEXEC, as a careless library might.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  RunOptions options;
  // Input data makes standard input a pipe rather than the null device, and that pipe must show
  // only as descriptor 0.
  options.stdin_data = "ignored";
  std::string listing = run({"ls", "/proc/self/fd"}, options).stdout_data;
  ::close(leaked);
  // 0, 1 and 2, plus the descriptor ls opened on the directory it lists.
  EXPECT_EQ(listing, "0\n1\n2\n3\n");

  // Like leaked, log lacks O_CLOEXEC; the child must see it only as its descriptor 1, not at its
  // own number as well.
  int log = ::open((dir_ / "log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(log, 0);
  SpawnOptions spawn_options;
  spawn_options.stdout_fd = log;
  Child child = spawn({"ls", "/proc/self/fd"}, spawn_options);
  ::close(log);
  EXPECT_EQ(child.wait(), 0);
  std::ifstream in(dir_ / "log");
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "0\n1\n2\n3\n");
}

TEST_F(ProcessTest, ChildPollWaitAndSignal) {
  Child child = spawn({"sleep", "30"});
  EXPECT_GT(child.pid(), 0);
  EXPECT_EQ(child.poll(), std::nullopt);
  EXPECT_EQ(child.wait(50ms), std::nullopt);
  child.send_signal(SIGTERM);
  EXPECT_EQ(child.wait(), -SIGTERM);
  EXPECT_EQ(child.poll(), -SIGTERM);
  child.send_signal(SIGKILL);  // reaped: nothing is signalled
  EXPECT_EQ(child.wait(10ms), -SIGTERM);

  Child quick = spawn({"sh", "-c", "exit 7"});
  EXPECT_EQ(quick.wait(10s), 7);
}

TEST_F(ProcessTest, SpawnCanDetachTheChildIntoASessionWithoutInput) {
  const fs::path out = dir_ / "out";
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  SpawnOptions options;
  options.stdout_fd = fd;
  options.inherit_stdin = false;
  // With inherit_stdin false, wc -c counts 0 bytes because standard input ends at once.
  options.new_session = true;
  // Fields 5 and 6 of /proc/<pid>/stat: the process group and the session;
  // a session leader's are its own pid.
  Child child = spawn({"sh", "-c", "cut -d' ' -f5,6 /proc/$$/stat; wc -c"}, options);
  ::close(fd);
  ASSERT_EQ(child.wait(10s), 0);
  std::ifstream in(out);
  pid_t pgid = 0, sid = 0;
  std::string bytes;
  in >> pgid >> sid >> bytes;
  EXPECT_EQ(pgid, child.pid());
  EXPECT_EQ(sid, child.pid());
  EXPECT_EQ(bytes, "0");

  // run() without options leaves the child in the caller's session.
  auto same = run({"sh", "-c", "cut -d' ' -f6 /proc/$$/stat"});
  EXPECT_EQ(same.stdout_data, std::to_string(::getsid(0)) + "\n");
}

TEST_F(ProcessTest, SpawnAppendsStderrToTheGivenDescriptor) {
  fs::path log_path = dir_ / "server.log";
  std::ofstream(log_path) << "earlier\n";
  // O_APPEND keeps the earlier line, the child's line follows it, and its standard output line
  // stays out of the log, while cwd and the overlay both show in what it writes.
  int log = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(log, 0);
  SpawnOptions options;
  options.stderr_fd = log;
  options.cwd = dir_;
  options.env["DRAVIK_TEST_WORD"] = "hello";
  Child child = spawn({"sh", "-c", "echo \"$DRAVIK_TEST_WORD $(pwd)\" >&2; echo to-null"}, options);
  ::close(log);
  EXPECT_EQ(child.wait(), 0);

  std::ifstream in(log_path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "earlier\nhello " + dir_.string() + "\n");
}

}  // namespace
}  // namespace dravik::process
