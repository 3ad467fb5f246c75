#include "dravik/search/zoekt_probes.h"

#include <gtest/gtest.h>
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
  auto exited = process::spawn({"true"});
  exited.wait();
  EXPECT_FALSE(pid_alive(exited.pid()));
}

TEST(IsHealthy, OnlyA200WithinOneSecond) {
  for (const int status : {200, 500, 204, 302}) {
    LoopbackServer server;
    server.server().Get("/healthz", [=](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      if (status == 302) response.set_header("Location", "/elsewhere");
    });
    server.server().Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
      response.status = 200;
    });
    server.start();
    EXPECT_EQ(is_healthy(server.url()), status == 200) << status;
  }
  EXPECT_FALSE(is_healthy("http://127.0.0.1:" + std::to_string(free_port())));

  LoopbackServer slow;
  slow.server().Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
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
  for (int i = 0; i < 5000; ++i) {
    const char* c = i % 3 == 0 ? "\U0001F600" : (i % 3 == 1 ? "\u00e9" : "a");
    long_log += c;
    if (i >= 3000) expected += c;
  }
  write_file(log, long_log);
  EXPECT_EQ(stderr_tail(log), expected);

  write_file(log, std::string(9000, 'x') + "bad \xff byte\r\nnext\rline");
  EXPECT_EQ(stderr_tail(log, 20), "bad \uFFFD byte\nnext\nline");
  fs::remove(log);
  fs::create_directories(log);
  EXPECT_EQ(stderr_tail(log), "");
}

}  // namespace
}  // namespace dravik::search::detail
