#include "dravik/search/zoekt_lifecycle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "dravik/base/process.h"
#include "dravik/search/zoekt_probes.h"
#include "loopback_server.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::search {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::ScopedEnv;
using testkit::ScratchDir;
using testkit::write_file;

bool process_exists(pid_t pid) { return kill(pid, 0) == 0; }

size_t count_lines(const fs::path& path) {
  if (!fs::exists(path)) return 0;
  const std::string text = read_file(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A scratch index and data directory and a free port for one handle.
class Lifecycle : public testing::Test {
 protected:
  Lifecycle() { fs::create_directories(index_); }

  ZoektLifecycle handle(std::vector<std::string> binary = {FAKE_ZOEKT_WEBSERVER},
                        double health_timeout_seconds = 5.0) {
    return ZoektLifecycle(index_, data_,
                          {.port = port_,
                           .binary = std::move(binary),
                           .health_timeout_seconds = health_timeout_seconds});
  }
  std::string unavailable(ZoektLifecycle& lifecycle) {
    try {
      lifecycle.ensure_running();
    } catch (const ZoektUnavailableError& e) {
      return e.what();
    }
    return "(started)";
  }
  std::string exit_message(const std::string& program, int code) const {
    return program + " exited immediately with code " + std::to_string(code) + " (port " +
           std::to_string(port_) + "; log: " + (data_ / "zoekt-webserver.log").string() + ")";
  }
  size_t starts() const { return count_lines(index_ / "starts"); }

  ScratchDir scratch_;
  const fs::path index_ = scratch_ / "index";
  const fs::path data_ = scratch_ / "data";
  const int port_ = free_port();
};

TEST_F(Lifecycle, StartsRecordsSharesAndStops) {
  auto first = handle();
  const std::string url = "http://127.0.0.1:" + std::to_string(port_);
  EXPECT_EQ(first.base_url(), url);
  EXPECT_EQ(first.base_url_if_running(), std::nullopt);

  // A descriptor this process leaves inheritable must not reach the server.
  const int stray = open("/dev/null", O_RDONLY);
  EXPECT_EQ(first.ensure_running(), url);
  close(stray);
  EXPECT_EQ(read_file(index_ / "fds"), "0 1 2");
  const auto pid = first.own_pid();
  ASSERT_TRUE(pid);
  EXPECT_EQ(read_file(first.pidfile()), std::to_string(*pid));
  EXPECT_EQ(first.base_url_if_running(), url);
  EXPECT_EQ(first.ensure_running(), url);

  // Another handle on the same data directory reuses the recorded server
  // and stops nothing.
  auto second = handle();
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
  first.stop();
}

TEST_F(Lifecycle, StopLeavesAPidfileThatNamesAnotherServer) {
  auto lifecycle = handle();
  lifecycle.ensure_running();
  const pid_t child = *lifecycle.own_pid();
  write_file(lifecycle.pidfile(), "1");  // another process recorded its server since
  lifecycle.stop();
  EXPECT_FALSE(process_exists(child));
  EXPECT_EQ(read_file(lifecycle.pidfile()), "1");
}

TEST_F(Lifecycle, ConcurrentCallsStartOneServer) {
  auto lifecycle = handle();
  std::vector<std::thread> callers;
  std::atomic<int> answered = 0;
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

TEST_F(Lifecycle, ChildThatLosesThePortAdoptsTheRecordedServer) {
  // The server recorded in the pidfile (this test process) holds the port and
  // answers 500 until a child has been spawned; the child cannot bind and
  // exits, and by then the recorded server answers healthy.
  LoopbackServer sibling;
  sibling.server().Get("/healthz", [this](const httplib::Request&, httplib::Response& response) {
    response.status = fs::exists(index_ / "starts") ? 200 : 500;
  });
  sibling.start();
  write_file(data_ / "zoekt-webserver.pid", std::to_string(getpid()));
  ZoektLifecycle lifecycle(index_, data_,
                           {.port = sibling.port(), .binary = {FAKE_ZOEKT_WEBSERVER}});

  EXPECT_EQ(lifecycle.ensure_running(), sibling.url());
  EXPECT_EQ(lifecycle.own_pid(), std::nullopt);
  EXPECT_EQ(read_file(lifecycle.pidfile()), std::to_string(getpid()));
  EXPECT_EQ(starts(), 1u);
}

TEST_F(Lifecycle, ChildThatLosesThePortWithNothingToAdoptReportsItsLog) {
  LoopbackServer squatter;
  squatter.server().Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
    response.status = 500;
  });
  squatter.start();
  write_file(data_ / "zoekt-webserver.log", "earlier run\r\n");
  ZoektLifecycle lifecycle(index_, data_,
                           {.port = squatter.port(), .binary = {FAKE_ZOEKT_WEBSERVER}});

  const std::string message = unavailable(lifecycle);
  EXPECT_EQ(message, std::string(FAKE_ZOEKT_WEBSERVER) + " exited immediately with code 1 (port " +
                         std::to_string(squatter.port()) +
                         "; log: " + (data_ / "zoekt-webserver.log").string() +
                         ")\nzoekt-webserver stderr tail:\nearlier run\nlisten tcp 127.0.0.1:" +
                         std::to_string(squatter.port()) + ": bind: address already in use\n");
  EXPECT_FALSE(fs::exists(lifecycle.pidfile()));
}

TEST_F(Lifecycle, ChildKilledBySignalReportsANegativeCode) {
  auto lifecycle = handle({"/bin/sh", "-c", "kill -9 $$"});
  EXPECT_EQ(unavailable(lifecycle), exit_message("/bin/sh -c kill -9 $$", -9));
}

TEST_F(Lifecycle, ServerThatNeverAnswersRunsOutTheWait) {
  for (const auto& [timeout, text] : {std::pair{0.5, "0.5"}, std::pair{0.0, "0.0"}}) {
    auto lifecycle = handle({"/bin/sh", "-c", "exec sleep 30"}, timeout);
    EXPECT_EQ(unavailable(lifecycle),
              std::string("/bin/sh -c exec sleep 30 did not become healthy within ") + text + "s");
    const auto child = lifecycle.own_pid();
    ASSERT_TRUE(child);
    EXPECT_TRUE(process_exists(*child));
    EXPECT_FALSE(fs::exists(lifecycle.pidfile()));
    lifecycle.stop();
    EXPECT_FALSE(process_exists(*child));
  }
}

TEST_F(Lifecycle, MissingProgramFailsToStart) {
  auto lifecycle = handle({(scratch_ / "no-such-zoekt-webserver").string()});
  EXPECT_THROW(lifecycle.ensure_running(), process::ProgramNotFound);
  EXPECT_EQ(lifecycle.own_pid(), std::nullopt);
  EXPECT_TRUE(fs::exists(data_ / "zoekt-webserver.log"));
}

TEST_F(Lifecycle, NormalExitStopsTheServerAfterTheHandleIsGone) {
  const auto result = process::run({LIFECYCLE_EXIT_PROBE, index_.string(), data_.string(),
                                    std::to_string(port_), FAKE_ZOEKT_WEBSERVER});
  ASSERT_EQ(result.exit_code, 0) << result.stderr_data;
  const pid_t server = std::stoi(result.stdout_data);
  // The server was the probe's child; once the probe is gone it is reparented
  // and reaped by init, so it disappears shortly after its stop.
  for (int i = 0; i < 50 && process_exists(server); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(process_exists(server));
  EXPECT_FALSE(fs::exists(data_ / "zoekt-webserver.pid"));
}

TEST_F(Lifecycle, ServerIgnoringSigtermIsKilled) {
  write_file(index_ / "ignore-sigterm", "");
  auto lifecycle = handle();
  lifecycle.ensure_running();
  const pid_t child = *lifecycle.own_pid();
  lifecycle.stop();
  EXPECT_FALSE(process_exists(child));
  EXPECT_FALSE(fs::exists(lifecycle.pidfile()));
}

TEST_F(Lifecycle, RecordedDeadProcessMeansNotRunning) {
  LoopbackServer healthy;
  healthy.server().Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
  });
  healthy.start();
  auto dead = process::spawn({"true"});
  dead.wait();
  const fs::path data = scratch_ / "elsewhere";
  ZoektLifecycle lifecycle(index_, data, {.port = healthy.port()});
  EXPECT_EQ(lifecycle.base_url_if_running(), std::nullopt);
  EXPECT_FALSE(fs::exists(data));
  write_file(data / "zoekt-webserver.pid", std::to_string(dead.pid()));
  EXPECT_EQ(lifecycle.base_url_if_running(), std::nullopt);
  write_file(data / "zoekt-webserver.pid", std::to_string(getpid()));
  EXPECT_EQ(lifecycle.base_url_if_running(), healthy.url());
  EXPECT_FALSE(fs::exists(data / "zoekt-webserver.log"));
}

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
  EXPECT_FALSE(fs::exists(scratch / "d"));
}

}  // namespace
}  // namespace dravik::search
