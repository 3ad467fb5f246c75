/*
 * Exercises ZoektLifecycle against the real zoekt-webserver, shell wrappers and two probe
 * programs. It covers starting a server, recording its pid in a pidfile, sharing that server among
 * handles, threads and processes, and stopping it. The Lifecycle fixture gives each test its own
 * scratch index and data directories and a free port, and handle() builds lifecycles on them.
 * counted_server() wraps the server in a shell that appends one line per start, so starts() can
 * prove that only one start happened. Failed starts are read through unavailable(), whose message
 * exit_message() rebuilds, and the last test covers port and program settings from options and
 * environment.
 */
#include "dravik/search/zoekt_lifecycle.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "dravik/base/process.h"
#include "dravik/search/zoekt_probes.h"
#include "loopback.h"
#include "loopback_server.h"
#include "processes.h"
#include "read_line.h"
#include "read_only_dir.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::search {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::ScopedEnv;
using testkit::ScratchDir;
using testkit::write_file;

// Signal 0 only tests whether the pid exists and may be signalled. A zombie that has not been
// reaped still counts as existing.
bool process_exists(pid_t pid) { return kill(pid, 0) == 0; }

// A missing file means zero starts, and each appended line is one start.
size_t count_lines(const fs::path& path) {
  if (!fs::exists(path)) return 0;
  const std::string text = read_file(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The files that process `pid` holds open, by the targets of /proc/<pid>/fd.
std::vector<std::string> open_files(pid_t pid) {
  std::vector<std::string> targets;
  // The error_code overload turns an unreadable link into an empty string instead of throwing.
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    targets.push_back(fs::read_symlink(entry.path(), error).string());
  }
  return targets;
}

// A scratch index and data directory and a free port for handles on the real
// zoekt-webserver.
class Lifecycle : public testing::Test {
 protected:
  // Only the index directory is created here. The data directory is left for the lifecycle or the
  // test to create, so tests can see what the lifecycle itself makes.
  Lifecycle() { fs::create_directories(index_); }

  ZoektLifecycle handle(std::vector<std::string> binary, double health_timeout_seconds = 5.0) {
    return ZoektLifecycle(index_, data_,
                          {.port = port_,
                           .binary = std::move(binary),
                           .health_timeout_seconds = health_timeout_seconds});
  }
  // The real server behind a shell that counts its starts in `starts_`.
  std::vector<std::string> counted_server() const {
    // The shell records the start, then execs the server with the arguments the lifecycle appends.
    // The trailing word becomes $0, so those arguments arrive as $@.
    return {"/bin/sh", "-c",
            "echo start >> '" + starts_.string() + "'; exec zoekt-webserver \"$@\"",
            "zoekt-webserver"};
  }
  // Returns the ZoektUnavailableError message of a failed start, or "(started)" so that an
  // unexpected success fails the comparison. Other exception types propagate to the test.
  std::string unavailable(ZoektLifecycle& lifecycle) {
    try {
      lifecycle.ensure_running();
    } catch (const ZoektUnavailableError& e) {
      return e.what();
    }
    return "(started)";
  }
  // For example, program "zoekt-webserver" and code 1 give "zoekt-webserver exited immediately
  // with code 1 (port P; log: DATA/zoekt-webserver.log)".
  std::string exit_message(const std::string& program, int code) const {
    return program + " exited immediately with code " + std::to_string(code) + " (port " +
           std::to_string(port_) + "; log: " + (data_ / "zoekt-webserver.log").string() + ")";
  }
  size_t starts() const { return count_lines(starts_); }

  ScratchDir scratch_;
  const fs::path index_ = scratch_ / "index";
  const fs::path data_ = scratch_ / "data";
  const fs::path starts_ = scratch_ / "starts";
  // Members are initialised in declaration order, so scratch_ exists before the paths built from
  // it are computed.
  const int port_ = free_port();
};

TEST_F(Lifecycle, StartsRecordsSharesAndStops) {
  auto first = handle(counted_server());
  const std::string url = "http://127.0.0.1:" + std::to_string(port_);
  // base_url is known before any start, but base_url_if_running reports nothing until a server is
  // recorded and healthy.
  EXPECT_EQ(first.base_url(), url);
  EXPECT_EQ(first.base_url_if_running(), std::nullopt);

  // A descriptor this process leaves inheritable must not reach the server.
  const fs::path stray = scratch_ / "stray";
  write_file(stray, "");
  // The descriptor is opened without O_CLOEXEC and stays open while the server starts. The
  // server's fd list must still not name the file.
  const int stray_fd = open(stray.c_str(), O_RDONLY);
  EXPECT_EQ(first.ensure_running(), url);
  close(stray_fd);
  const auto pid = first.own_pid();
  ASSERT_TRUE(pid);
  EXPECT_THAT(open_files(*pid), testing::Not(testing::Contains(stray.string())));
  // The pidfile holds only the pid as decimal text, with no newline.
  EXPECT_EQ(read_file(first.pidfile()), std::to_string(*pid));
  EXPECT_EQ(first.base_url_if_running(), url);
  // Calling ensure_running again returns the same url, and starts() below shows no second start.
  EXPECT_EQ(first.ensure_running(), url);

  // Another handle on the same data directory reuses the recorded server
  // and stops nothing.
  auto second = handle({"zoekt-webserver"});
  // second finds the pidfile and a healthy server, so it owns nothing, and its stop leaves the
  // server running.
  EXPECT_EQ(second.ensure_running(), url);
  EXPECT_EQ(second.own_pid(), std::nullopt);
  second.stop();
  EXPECT_TRUE(process_exists(*pid));
  EXPECT_EQ(starts(), 1u);

  first.stop();
  EXPECT_FALSE(process_exists(*pid));
  EXPECT_FALSE(fs::exists(first.pidfile()));
  EXPECT_EQ(first.own_pid(), std::nullopt);
  EXPECT_EQ(first.base_url_if_running(), std::nullopt);
  // A second stop on an already stopped handle must not fail.
  first.stop();
}

TEST_F(Lifecycle, StopLeavesAPidfileThatNamesAnotherServer) {
  auto lifecycle = handle({"zoekt-webserver"});
  lifecycle.ensure_running();
  const pid_t child = *lifecycle.own_pid();
  // Overwriting the pidfile makes it name another process's server. stop still ends its own child
  // but leaves that pidfile as it is.
  write_file(lifecycle.pidfile(), "1");  // another process recorded its server since
  lifecycle.stop();
  EXPECT_FALSE(process_exists(child));
  EXPECT_EQ(read_file(lifecycle.pidfile()), "1");
}

TEST_F(Lifecycle, ConcurrentCallsStartOneServer) {
  auto lifecycle = handle(counted_server());
  std::vector<std::thread> callers;
  std::atomic<int> answered = 0;
  // Eight threads race on one handle. Each must get the url, while the counting shell records
  // exactly one start.
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      if (lifecycle.ensure_running() == lifecycle.base_url()) ++answered;
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(answered, 8);
  EXPECT_EQ(starts(), 1u);
  EXPECT_EQ(read_file(lifecycle.pidfile()), std::to_string(*lifecycle.own_pid()));
  lifecycle.stop();
}

// Several processes on one data directory asking for a server at the same
// moment (tool servers that an agent started together, each making its first
// search): one server starts, and every process's first search is answered.
TEST_F(Lifecycle, ProcessesStartingAtOnceShareOneServer) {
  // Each racer is a separate probe process. DRAVIK_ZOEKT_BIN points them all at a script that
  // counts starts, and writing the go file releases them together.
  constexpr int kRacers = 8;
  const fs::path counted = scratch_ / "counted-zoekt-webserver";
  write_file(counted,
             "#!/bin/sh\necho start >> '" + starts_.string() + "'\nexec zoekt-webserver \"$@\"\n");
  fs::permissions(counted, fs::perms::owner_all);
  const fs::path go = scratch_ / "go";
  const fs::path done = scratch_ / "done";
  struct Racer {
    process::Child child;
    int output;
  };
  std::vector<Racer> racers;
  for (int i = 0; i < kRacers; ++i) {
    int out[2];
    // O_CLOEXEC keeps each racer's pipe out of the racers spawned after it. The parent closes its
    // write end, so a read sees end of file once the child is gone.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    process::SpawnOptions options;
    options.stdout_fd = out[1];
    options.env["DRAVIK_ZOEKT_BIN"] = counted.string();
    racers.push_back({process::spawn({LIFECYCLE_RACE_PROBE, index_.string(), data_.string(),
                                      std::to_string(port_), go.string(), done.string()},
                                     options),
                      out[0]});
    close(out[1]);
  }
  write_file(go, "");
  for (Racer& racer : racers) {
    // Each racer prints one line. The limit given to read_line bounds how long a slow start may
    // take.
    EXPECT_EQ(testkit::read_line(racer.output, 30000), "answered\n");
    close(racer.output);
  }
  EXPECT_EQ(starts(), 1u);
  // done is written only after every racer has answered, so no racer stops its server while
  // another is still searching.
  write_file(done, "");
  for (Racer& racer : racers) EXPECT_EQ(racer.child.wait(std::chrono::seconds(30)), 0);
}

// One server per data directory: a process given another port (the
// dashboard started with DRAVIK_ZOEKT_PORT, `dravik mcp` without) uses the
// server recorded there.
TEST_F(Lifecycle, AHandleWithAnotherPortUsesTheRecordedServer) {
  auto first = handle({"zoekt-webserver"});
  const std::string url = first.ensure_running();
  // other is given a different free port, yet it reports the recorded server's url, not one on its
  // own port.
  ZoektLifecycle other(index_, data_, {.port = free_port(), .binary = {"zoekt-webserver"}});
  EXPECT_EQ(other.base_url_if_running(), url);
  EXPECT_EQ(other.ensure_running(), url);
  EXPECT_EQ(other.own_pid(), std::nullopt);
  first.stop();
}

// The server answers this machine's programs, never a page that reaches its
// port under a name of its own (DNS rebinding): a request passes only when
// its Host names 127.0.0.1 or localhost, and the server itself listens on
// no port of this machine's network.
TEST_F(Lifecycle, TheServerRefusesAForeignHost) {
  auto lifecycle = handle({"zoekt-webserver"});
  lifecycle.ensure_running();
  // Every foreign Host, including an upper-case LOCALHOST, must get 403 on both the health route
  // and the search route, even though the connection itself reaches the port.
  httplib::Client client("127.0.0.1", port_);
  const std::string port = ":" + std::to_string(port_);
  for (const std::string& host : std::vector<std::string>{
           "evil.example" + port, "evil.example", "127.0.0.1.evil.example" + port, "LOCALHOST"}) {
    const auto answer = client.Get("/healthz", {{"Host", host}});
    ASSERT_TRUE(answer) << host;
    EXPECT_EQ(answer->status, 403) << host;
    const auto search =
        client.Post("/api/search", {{"Host", host}}, R"({"Q": "x"})", "application/json");
    ASSERT_TRUE(search) << host;
    EXPECT_EQ(search->status, 403) << host;
  }
  for (const std::string& host :
       {"127.0.0.1" + port, "localhost" + port, std::string("localhost")}) {
    const auto answer = client.Get("/healthz", {{"Host", host}});
    ASSERT_TRUE(answer) << host;
    EXPECT_EQ(answer->status, 200) << host;
  }
  // The server itself (the supervisor's child) has a network of its own.
  const pid_t supervisor = lifecycle.own_pid().value();
  const std::string children = read_file("/proc/" + std::to_string(supervisor) + "/task/" +
                                         std::to_string(supervisor) + "/children");
  const std::string server = children.substr(0, children.find(' '));
  ASSERT_FALSE(server.empty());
  EXPECT_NE(fs::read_symlink("/proc/" + server + "/ns/net"), fs::read_symlink("/proc/self/ns/net"));
  lifecycle.stop();
}

// Every request of a connection is checked, not only its first: a request
// that fails the guard never reaches the server, the answers to those
// before it still come back, then a 403, and the connection ends.
TEST_F(Lifecycle, EveryRequestOfAConnectionPassesTheGuard) {
  auto lifecycle = handle({"zoekt-webserver"});
  lifecycle.ensure_running();
  // Raw bytes are sent, so pipelined requests, duplicate or missing headers and chunked bodies can
  // be shaped exactly.
  const std::string ok = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string post_ok =
      "POST /api/search HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\n"
      "{\"Q\": \"x\"}";
  const std::string own_origin = "http://127.0.0.1:" + std::to_string(port_);
  struct Case {
    std::string name, bytes;
    int answered;  // requests answered 200 before the refusal
    std::string refusal;
  };
  // In "a body that hides a request", the 10-byte body ends the POST, so the following bytes form
  // a second request whose Host is checked. "own Origin" ends with Connection: close, so two 200s
  // and no 403 come back.
  for (const Case& c : std::vector<Case>{
           {"pipelined foreign Host", ok + "GET /healthz HTTP/1.1\r\nHost: evil.example\r\n\r\n", 1,
            "forbidden Host 'evil.example'"},
           {"a body that hides a request", post_ok + "GET /healthz HTTP/1.1\r\nHost: evil\r\n\r\n",
            1, "forbidden Host 'evil'"},
           {"two Host headers", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil\r\n\r\n", 0,
            "forbidden Host: 2 Host headers"},
           {"no Host header", ok + "GET /healthz HTTP/1.1\r\n\r\n", 1,
            "forbidden Host: 0 Host headers"},
           {"foreign Origin",
            ok + "GET /healthz HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil.example\r\n\r\n",
            1, "forbidden Origin 'http://evil.example'"},
           {"chunked body",
            "POST /api/search HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
            "0\r\n\r\n",
            0, "forbidden framing"},
           {"own Origin",
            ok + "GET /healthz HTTP/1.1\r\nHost: localhost\r\nOrigin: " + own_origin +
                "\r\nConnection: close\r\n\r\n",
            2, ""},
       }) {
    // Counts every 200 status line in the whole reply, so answers given before the refusal are
    // counted too.
    const std::string answer = testkit::exchange_loopback(port_, c.bytes);
    std::size_t answered = 0;
    for (std::size_t at = answer.find("HTTP/1.1 200"); at != std::string::npos;
         at = answer.find("HTTP/1.1 200", at + 1)) {
      ++answered;
    }
    EXPECT_EQ(answered, static_cast<std::size_t>(c.answered)) << c.name << "\n" << answer;
    if (c.refusal.empty()) {
      EXPECT_EQ(answer.find("HTTP/1.1 403"), std::string::npos) << c.name << "\n" << answer;
    } else {
      EXPECT_NE(answer.find("HTTP/1.1 403"), std::string::npos) << c.name << "\n" << answer;
      EXPECT_NE(answer.find(c.refusal), std::string::npos) << c.name << "\n" << answer;
    }
  }
  lifecycle.stop();
}

TEST_F(Lifecycle, ChildThatLosesThePortAdoptsTheRecordedServer) {
  // Two processes starting at once: the server recorded in the pidfile (this
  // test process) holds the port, but answers healthy only once the spawned
  // server has failed to bind it, so the handle must adopt it rather than
  // record its own exiting child.
  const fs::path log = data_ / "zoekt-webserver.log";
  // The sibling stands for a server that another process recorded. It answers /healthz with 500
  // until the log shows the spawned server lost the port, then with 200 after a short pause that
  // lets that child exit.
  LoopbackServer sibling;
  sibling.server().Get("/healthz", [&](const httplib::Request&, httplib::Response& response) {
    const bool lost =
        fs::exists(log) && read_file(log).find("address already in use") != std::string::npos;
    if (lost) std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it exit
    response.status = lost ? 200 : 500;
  });
  sibling.server().Get("/readyz", [](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
  });
  sibling.start();
  // The pidfile names this live test process, so the sibling counts as the recorded server.
  write_file(data_ / "zoekt-webserver.pid", std::to_string(getpid()));
  ZoektLifecycle lifecycle(index_, data_, {.port = sibling.port(), .binary = {"zoekt-webserver"}});

  // ensure_running returns the sibling's url, owns no child, and leaves the pidfile naming this
  // process.
  EXPECT_EQ(lifecycle.ensure_running(), sibling.url());
  EXPECT_EQ(lifecycle.own_pid(), std::nullopt);
  EXPECT_EQ(read_file(lifecycle.pidfile()), std::to_string(getpid()));
}

TEST_F(Lifecycle, ChildThatLosesThePortWithNothingToAdoptReportsItsLog) {
  // Another data directory's server holds the port; nothing in this data
  // directory's pidfile names it.
  ZoektLifecycle squatter(index_, scratch_ / "other-data",
                          {.port = port_, .binary = {"zoekt-webserver"}});
  // squatter records its server under other-data, so the port is taken while this data directory's
  // pidfile names nothing.
  squatter.ensure_running();
  // A line from an earlier run, ending in CRLF, shows that the message quotes the log's existing
  // tail with the carriage return dropped.
  write_file(data_ / "zoekt-webserver.log", "earlier run\r\n");
  auto lifecycle = handle({"zoekt-webserver"});

  const std::string message = unavailable(lifecycle);
  EXPECT_EQ(
      message.rfind(
          exit_message("zoekt-webserver", 1) + "\nzoekt-webserver stderr tail:\nearlier run\n", 0),
      0u)
      << message;
  // The bind failure from the new child appears in the message with a dravik-supervise prefix.
  EXPECT_NE(message.find("dravik-supervise: listen tcp 127.0.0.1:" + std::to_string(port_) +
                         ": bind: address already in use\n"),
            std::string::npos)
      << message;
  // A failed start records nothing, and the pidfile in the other directory is left alone.
  EXPECT_FALSE(fs::exists(lifecycle.pidfile()));
  EXPECT_TRUE(fs::exists(scratch_ / "other-data" / "zoekt-webserver.pid"));
  squatter.stop();
}

TEST_F(Lifecycle, ChildKilledBySignalReportsANegativeCode) {
  // The shell kills itself with SIGKILL, and the reported code is the negated signal number, -9.
  auto lifecycle = handle({"/bin/sh", "-c", "kill -9 $$"});
  EXPECT_EQ(unavailable(lifecycle), exit_message("/bin/sh -c kill -9 $$", -9));
}

TEST_F(Lifecycle, ServerThatNeverAnswersRunsOutTheWait) {
  // Both a 0.5 and a zero wait produce the message, with the wait printed to one decimal place.
  for (const auto& [timeout, text] : {std::pair{0.5, "0.5"}, std::pair{0.0, "0.0"}}) {
    auto lifecycle = handle({"/bin/sh", "-c", "exec sleep 30"}, timeout);
    EXPECT_EQ(unavailable(lifecycle),
              std::string("/bin/sh -c exec sleep 30 did not become healthy within ") + text + "s");
    const auto child = lifecycle.own_pid();
    ASSERT_TRUE(child);
    // A server that never became healthy stays this handle's child but is not recorded, and stop
    // then ends it.
    EXPECT_TRUE(process_exists(*child));
    EXPECT_FALSE(fs::exists(lifecycle.pidfile()));
    lifecycle.stop();
    EXPECT_FALSE(process_exists(*child));
  }
}

TEST_F(Lifecycle, ChildIgnoringSigtermIsKilled) {
  const fs::path trapped = scratch_ / "trapped";
  auto lifecycle =
      handle({"/bin/sh", "-c",
              "trap '' TERM; : > '" + trapped.string() + "'; while :; do sleep 0.1; done"},
             0.0);
  // The zero health wait makes ensure_running give up at once while the child, which ignores
  // SIGTERM, keeps running.
  unavailable(lifecycle);
  const pid_t child = *lifecycle.own_pid();
  // Waits up to about five seconds for the trap to be set, so the SIGTERM that stop sends really
  // is ignored.
  for (int i = 0; i < 500 && !fs::exists(trapped); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Recording the child in the pidfile makes stop remove the pidfile as well.
  write_file(lifecycle.pidfile(), std::to_string(child));
  const auto started = std::chrono::steady_clock::now();
  lifecycle.stop();
  // stop spends at least five seconds on a child that ignores SIGTERM before it kills it.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(process_exists(child));
  EXPECT_FALSE(fs::exists(lifecycle.pidfile()));
}

TEST_F(Lifecycle, MissingProgramFailsToStart) {
  auto lifecycle = handle({(scratch_ / "no-such-zoekt-webserver").string()});
  // A missing program throws ProgramNotFound rather than ZoektUnavailableError, and the log file
  // has already been created by then.
  EXPECT_THROW(lifecycle.ensure_running(), process::ProgramNotFound);
  EXPECT_EQ(lifecycle.own_pid(), std::nullopt);
  EXPECT_TRUE(fs::exists(data_ / "zoekt-webserver.log"));
}

TEST_F(Lifecycle, NormalExitStopsTheServerAfterTheHandleIsGone) {
  const auto result = process::run({LIFECYCLE_EXIT_PROBE, index_.string(), data_.string(),
                                    std::to_string(port_), "zoekt-webserver"});
  ASSERT_EQ(result.exit_code, 0) << result.stderr_data;
  // The probe printed the server's pid as one line, which stoi reads despite the trailing newline.
  const pid_t server = std::stoi(result.stdout_data);
  // The server was the probe's child; once the probe is gone it is reparented
  // and reaped by init, so it disappears shortly after its stop.
  for (int i = 0; i < 50 && process_exists(server); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(process_exists(server));
  EXPECT_FALSE(fs::exists(data_ / "zoekt-webserver.pid"));
}

TEST_F(Lifecycle, AKilledOwnerTakesItsServerAlong) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  process::SpawnOptions options;
  options.stdout_fd = out[1];
  auto owner = process::spawn({LIFECYCLE_EXIT_PROBE, index_.string(), data_.string(),
                               std::to_string(port_), "zoekt-webserver", "stay"},
                              options);
  close(out[1]);
  // The probe keeps running after it prints, so the pid line is read from the pipe rather than
  // after the probe exits.
  const std::string recorded = testkit::read_line(out[0]);
  close(out[0]);
  ASSERT_FALSE(recorded.empty());
  // The owner's descendants are listed before the kill, because once the owner dies they are
  // reparented and can no longer be found under it.
  const std::vector<pid_t> started = testkit::descendants(owner.pid());
  const std::string url = "http://127.0.0.1:" + std::to_string(port_);
  EXPECT_TRUE(detail::is_healthy(url));

  owner.send_signal(SIGKILL);
  owner.wait();
  EXPECT_TRUE(testkit::all_end(started)) << "the server outlived the process that started it";
  EXPECT_FALSE(detail::is_healthy(url));
  // The pidfile names a dead process: the next handle starts a server of its own.
  EXPECT_EQ(read_file(data_ / "zoekt-webserver.pid") + "\n", recorded);
  auto next = handle({"zoekt-webserver"});
  EXPECT_EQ(next.base_url_if_running(), std::nullopt);
  EXPECT_EQ(next.ensure_running(), url);
  next.stop();
}

TEST_F(Lifecycle, RecordedDeadProcessMeansNotRunning) {
  // A healthy server under other-data holds port_, so only the pidfile decides what the lifecycle
  // on data reports.
  ZoektLifecycle healthy(index_, scratch_ / "other-data",
                         {.port = port_, .binary = {"zoekt-webserver"}});
  healthy.ensure_running();
  auto dead = process::spawn({"true"});
  dead.wait();
  const fs::path data = scratch_ / "elsewhere";
  ZoektLifecycle lifecycle(index_, data, {.port = port_});
  EXPECT_EQ(lifecycle.base_url_if_running(), std::nullopt);
  // Asking about a directory that has no pidfile creates nothing.
  EXPECT_FALSE(fs::exists(data));
  // The pid of a process that has already been reaped means not running, even though the port
  // answers healthy.
  write_file(data / "zoekt-webserver.pid", std::to_string(dead.pid()));
  EXPECT_EQ(lifecycle.base_url_if_running(), std::nullopt);
  write_file(data / "zoekt-webserver.pid", std::to_string(*healthy.own_pid()));
  EXPECT_EQ(lifecycle.base_url_if_running(), healthy.base_url());
  // base_url_if_running only reads the pidfile and opens no log.
  EXPECT_FALSE(fs::exists(data / "zoekt-webserver.log"));
  healthy.stop();
}

// A data directory that cannot be written takes neither the log nor the
// pidfile: both go to the runtime directory, where every handle on the same
// data directory finds the server. The process says so once.
TEST_F(Lifecycle, ReadOnlyDataDirectorySharesThroughTheRuntimeDirectory) {
  const fs::path runtime = scratch_ / "run";
  fs::create_directories(runtime);
  fs::create_directories(data_);
  // Pointing XDG_RUNTIME_DIR into scratch keeps the fallback directory inside the test.
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.string());
  testkit::ReadOnlyDir read_only(data_);
  if (!read_only.ok()) GTEST_SKIP() << "cannot make a directory read-only here";
  auto first = handle({"zoekt-webserver"});
  // The handle's runtime directory is one level below runtime/dravik.
  EXPECT_EQ(first.runtime_dir().parent_path(), runtime / "dravik");

  testing::internal::CaptureStderr();
  EXPECT_EQ(first.ensure_running(), first.base_url());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("note: zoekt-webserver keeps its pidfile and log in " +
                           first.runtime_dir().string() + " (cannot open " +
                           first.log_path().string() + ": ",
                       0),
            0u)
      << said;
  // The note is exactly one line.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  const pid_t pid = *first.own_pid();
  EXPECT_EQ(read_file(first.runtime_dir() / "zoekt-webserver.pid"), std::to_string(pid));
  EXPECT_TRUE(fs::exists(first.runtime_dir() / "zoekt-webserver.log"));
  // The fallback directory must be private: read, write and execute for the owner only.
  EXPECT_EQ(fs::status(first.runtime_dir()).permissions(), fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(first.pidfile()));

  auto second = handle({"zoekt-webserver"});
  EXPECT_EQ(second.base_url_if_running(), second.base_url());
  // Stderr stays captured through second's restart after first stops, to show the note is not
  // repeated within the process.
  testing::internal::CaptureStderr();
  EXPECT_EQ(second.ensure_running(), second.base_url());
  EXPECT_EQ(second.own_pid(), std::nullopt);
  first.stop();
  EXPECT_FALSE(process_exists(pid));
  EXPECT_FALSE(fs::exists(first.runtime_dir() / "zoekt-webserver.pid"));
  EXPECT_EQ(second.ensure_running(), second.base_url()) << "a new start";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once only";
  second.stop();
}

// A runtime directory that others could write is not used either: the
// server then runs unrecorded and without a log, for this process alone.
TEST_F(Lifecycle, RuntimeDirectoryOpenToOthersIsRefused) {
  const fs::path runtime = scratch_ / "run";
  fs::create_directories(runtime / "dravik");
  // perms::all makes runtime/dravik writable by everyone, which the lifecycle must refuse to use.
  fs::permissions(runtime / "dravik", fs::perms::all);
  fs::create_directories(data_);
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.string());
  testkit::ReadOnlyDir read_only(data_);
  if (!read_only.ok()) GTEST_SKIP() << "cannot make a directory read-only here";
  auto lifecycle = handle({"zoekt-webserver"});

  testing::internal::CaptureStderr();
  EXPECT_EQ(lifecycle.ensure_running(), lifecycle.base_url());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("warning: zoekt-webserver runs without a pidfile or log, for this "
                       "process only (cannot open ",
                       0),
            0u)
      << said;
  EXPECT_NE(said.find((runtime / "dravik").string() + " is not a directory private to this user"),
            std::string::npos)
      << said;
  EXPECT_TRUE(lifecycle.own_pid());
  // Nothing was written into the refused directory.
  EXPECT_EQ(fs::directory_iterator(runtime / "dravik"), fs::directory_iterator());
  EXPECT_EQ(lifecycle.base_url_if_running(), std::nullopt) << "nothing records it";
  lifecycle.stop();
}

// DRAVIK_ZOEKT_PORT applies only when no port option is given and it holds a whole number, with
// surrounding spaces allowed; otherwise the port is 6070. An explicit port wins, even 0.
TEST(ZoektLifecycleSettings, PortAndProgram) {
  ScratchDir scratch;
  const struct {
    const char* port_env;
    std::optional<std::int64_t> port;
    std::int64_t expected;
  } ports[] = {
      {nullptr, std::nullopt, 6070},
      {"", std::nullopt, 6070},
      {"abc", std::nullopt, 6070},
      {"60.5", std::nullopt, 6070},
      {" ", std::nullopt, 6070},
      {" 7001 ", std::nullopt, 7001},
      {"7001", 0, 0},
      {"7001", 8123, 8123},
  };
  for (const auto& c : ports) {
    ScopedEnv env("DRAVIK_ZOEKT_PORT", c.port_env);
    ZoektLifecycle lifecycle(scratch / "i", scratch / "d", {.port = c.port});
    EXPECT_EQ(lifecycle.port(), c.expected) << (c.port_env ? c.port_env : "(unset)");
  }

  using Argv = std::vector<std::string>;
  // A binary option with a non-empty first word wins. An empty option, or one whose first word is
  // empty, yields DRAVIK_ZOEKT_BIN whenever it is set, even to an empty string. With neither, the
  // program is zoekt-webserver.
  const struct {
    Argv binary;
    const char* bin_env;
    Argv expected;
  } programs[] = {
      {{"zoekt-webserver", "-v"}, "/opt/zw", {"zoekt-webserver", "-v"}},
      {{}, "/opt/zw", {"/opt/zw"}},
      {{""}, "/opt/zw", {"/opt/zw"}},
      {{}, "", {""}},
      {{}, nullptr, {"zoekt-webserver"}},
  };
  for (const auto& c : programs) {
    ScopedEnv env("DRAVIK_ZOEKT_BIN", c.bin_env);
    ZoektLifecycle lifecycle(scratch / "i", scratch / "d", {.binary = c.binary});
    EXPECT_EQ(lifecycle.argv_prefix(), c.expected);
  }
  // Building lifecycles and reading their settings creates no data directory.
  EXPECT_FALSE(fs::exists(scratch / "d"));
}

}  // namespace
}  // namespace dravik::search
