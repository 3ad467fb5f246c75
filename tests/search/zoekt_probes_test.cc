/*
 * Tests the probes that judge a zoekt-webserver: reading its pidfile, checking whether a process
 * id is alive, asking its health endpoints, and reading the end of its log. Each probe is run
 * against real effects (spawned processes, the real server binary, scratch files) and against
 * tables of edge cases. Absent or unusable input yields nullopt, false or an empty string, while
 * read_pidfile throws OsError when a directory stands in the file's place.
 */
#include "dravik/search/zoekt_probes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dravik/base/error.h"
#include "dravik/base/process.h"
#include "loopback_server.h"
#include "scratch.h"

namespace dravik::search::detail {
namespace {

namespace fs = std::filesystem;
using testkit::ScratchDir;
using testkit::write_file;

TEST(ReadPidfile, Table) {
  const struct {
    std::string content;
    std::optional<std::int64_t> pid;
  } cases[] = {
      {"4242", 4242},          {"4242\n", 4242},
      {"  4242  ", 4242},      {"-3", -3},
      {"", std::nullopt},      {"abc", std::nullopt},
      {"42abc", std::nullopt}, {"\xff\xfe", std::nullopt},
  };
  ScratchDir dir;
  EXPECT_EQ(read_pidfile(dir / "missing.pid"), std::nullopt);
  for (const auto& c : cases) {
    // Each case rewrites the same file. Surrounding whitespace is accepted and trailing letters
    // are not. A negative number is parsed and left for pid_alive to refuse.
    write_file(dir / "zoekt-webserver.pid", c.content);
    EXPECT_EQ(read_pidfile(dir / "zoekt-webserver.pid"), c.pid) << c.content;
  }
  fs::create_directories(dir / "occupied.pid");
  EXPECT_THROW(read_pidfile(dir / "occupied.pid"), OsError);
}

TEST(PidAlive, ProbesOnlyRealProcessIds) {
  EXPECT_TRUE(pid_alive(getpid()));
  // kill(0, 0) and kill(-1, 0) would "succeed" for a process group.
  for (const std::int64_t id : {0LL, -1LL, -4242LL, 1LL << 40}) EXPECT_FALSE(pid_alive(id)) << id;
  // Once wait() has reaped it, the exited process's id names no live process.
  auto exited = process::spawn({"true"});
  exited.wait();
  EXPECT_FALSE(pid_alive(exited.pid()));
}

TEST(IsHealthy, TheRealServerOnceItListens) {
  ScratchDir dir;
  const int port = free_port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_FALSE(is_healthy(url));
  auto server = process::spawn(
      {"zoekt-webserver", "-index", (dir / "shards").string(), "-rpc", "-listen", url.substr(7)});
  bool healthy = false;
  // Polls up to 100 times at 50 ms, about five seconds, and stops at the first healthy answer.
  for (int i = 0; i < 100 && !(healthy = is_healthy(url)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(healthy);
  server.send_signal(SIGTERM);
  EXPECT_EQ(server.wait(), 0);
  EXPECT_FALSE(is_healthy(url));
}

// Answers the real server gives only in passing (still loading its shards)
// or never.
TEST(IsHealthy, OnlyTwo200sWithinOneSecondEach) {
  const struct {
    int healthz;
    int readyz;
  } cases[] = {{200, 200}, {500, 200}, {200, 503}, {204, 200}, {302, 200}, {200, 302}};
  for (const auto& c : cases) {
    LoopbackServer server;
    const auto answer = [](int status) {
      return [status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        if (status == 302) response.set_header("Location", "/elsewhere");
      };
    };
    server.server().Get("/healthz", answer(c.healthz));
    server.server().Get("/readyz", answer(c.readyz));
    server.server().Get("/elsewhere", answer(200));
    server.start();
    // Only a 200 from both endpoints counts. A 204 is refused, and a 302 is not followed to
    // /elsewhere, even though /elsewhere answers 200.
    EXPECT_EQ(is_healthy(server.url()), c.healthz == 200 && c.readyz == 200)
        << c.healthz << " " << c.readyz;
  }

  LoopbackServer slow;
  slow.server().Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
    // This takes longer than the one second each request may take, so the probe gives up even
    // though the answer would be 200.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    response.status = 200;
  });
  slow.server().Get("/readyz", [](const httplib::Request&, httplib::Response& response) {
    response.status = 200;
  });
  slow.start();
  EXPECT_FALSE(is_healthy(slow.url()));
}

TEST(StderrTail, LastCharactersOfTheWholeLog) {
  ScratchDir dir;
  const fs::path log = dir / "zoekt-webserver.log";
  EXPECT_EQ(stderr_tail(log), "");

  const std::string short_log(1500, 's');
  write_file(log, short_log);
  EXPECT_EQ(stderr_tail(log), short_log);

  // 5000 characters of up to four bytes each: the tail counts characters.
  std::string long_log, expected;
  // The 2000 characters from index 3000 on are expected, so the default tail is 2000 characters
  // whatever their byte length.
  for (int i = 0; i < 5000; ++i) {
    const char* c = i % 3 == 0 ? "\U0001F600" : (i % 3 == 1 ? "\u00e9" : "a");
    long_log += c;
    if (i >= 3000) expected += c;
  }
  write_file(log, long_log);
  EXPECT_EQ(stderr_tail(log), expected);

  write_file(log, std::string(9000, 'x') + "bad \xff byte\r\nnext\rline");
  // Counted after CRLF and the lone CR each become one newline: "bad " 4 + the replacement
  // character 1 + " byte" 5 + 1 + "next" 4 + 1 + "line" 4 = 20. Counted on the raw text, the tail
  // would begin inside "bad".
  EXPECT_EQ(stderr_tail(log, 20), "bad \uFFFD byte\nnext\nline");
  fs::remove(log);
  fs::create_directories(log);
  EXPECT_EQ(stderr_tail(log), "");
}

}  // namespace
}  // namespace dravik::search::detail
