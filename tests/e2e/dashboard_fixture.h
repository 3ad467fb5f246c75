// `dravik dashboard` as a child process over a scratch data root, for the
// end-to-end tests of the dashboard: started with --port 0 (the port is read
// from its banner), its standard error kept in a file, stopped if a test
// leaves it running.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/base/process.h"
#include "free_port.h"
#include "read_line.h"
#include "scratch.h"

namespace dravik::e2e {

namespace fs = std::filesystem;

class DashboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = {{"DRAVIK_HOME", (dir_ / "data").string()},
            {"DRAVIK_DASHBOARD_ASSETS", DASHBOARD_ASSETS},
            {"DRAVIK_ZOEKT_PORT", std::to_string(testkit::free_port())}};
  }
  void TearDown() override {
    // Stopped as Ctrl-C stops it, so that it stops the zoekt-webserver it
    // started (a killed dashboard would leave that behind); killed only if
    // it does not end.
    if (child_) {
      child_->send_signal(SIGINT);
      if (!child_->wait(std::chrono::seconds(30))) {
        child_->send_signal(SIGKILL);
        child_->wait();
      }
    }
  }

  // `dravik <args>` on the test's data root.
  process::ProcessResult dravik(std::vector<std::string> args) {
    args.insert(args.begin(), DRAVIK_BIN);
    process::RunOptions options;
    options.env = env_;
    return process::run(args, options);
  }

  void index(const fs::path& tree) {
    auto result = dravik({"index", tree.string(), "--no-scip", "--no-semantic"});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_data;
  }

  // Starts the dashboard (with `own_session`, as the leader of a session
  // and process group of its own, as a shell starts a foreground job) and
  // returns the port of its banner.
  int start_dashboard(bool own_session = false) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    process::SpawnOptions options;
    options.env = env_;
    options.stdout_fd = out[1];
    err_path_ = dir_ / "dashboard.err";
    int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    options.stderr_fd = err;
    options.new_session = own_session;
    child_ = process::spawn({DRAVIK_BIN, "dashboard", "--no-open", "--port", "0"}, options);
    ::close(out[1]);
    ::close(err);
    const std::string banner = testkit::read_line(out[0]);
    ::close(out[0]);
    std::smatch match;
    static const std::regex kBanner(
        R"(^dravik dashboard listening on http://127\.0\.0\.1:(\d+) \(Ctrl-C to stop\)\n$)");
    EXPECT_TRUE(std::regex_match(banner, match, kBanner)) << banner;
    return match.empty() ? 0 : std::stoi(match[1]);
  }

  testkit::ScratchDir dir_;
  process::EnvOverlay env_;
  std::optional<process::Child> child_;
  fs::path err_path_;
};

inline Json json_of(const httplib::Result& result) {
  EXPECT_TRUE(result) << httplib::to_string(result.error());
  return result ? json::parse(result->body) : Json();
}

}  // namespace dravik::e2e
