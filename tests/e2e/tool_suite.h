// A test suite of the agent tools over repositories that `dravik index`
// published with the real indexers into a scratch data root: the suite
// makes and indexes them once (SetUpTestSuite), each test calls the tools
// in-process through a ToolServer of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dravik/base/json.h"
#include "dravik/base/process.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_server.h"
#include "free_port.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::testkit {

class ToolSuite : public ::testing::Test {
 protected:
  // The scratch directory and a zoekt port of the suite's own, so a server
  // another program left on the default port is never the one asked.
  // REQUIRES: called first by the derived suite's SetUpTestSuite.
  static void make_scratch() {
    dir_ = new ScratchDir();
    zoekt_port_ = std::to_string(free_port());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // `dravik index` of the working tree at `repo`, expected to succeed.
  static process::ProcessResult index(const fs::path& repo, process::EnvOverlay env = {}) {
    process::RunOptions options;
    options.env = std::move(env);
    options.env["DRAVIK_HOME"] = (dir_->path() / "data").string();
    auto run = process::run({DRAVIK_BIN, "index", "--no-semantic", repo.string()}, options);
    EXPECT_EQ(run.exit_code, 0) << run.stderr_data;
    return run;
  }

  // What the tool `name` answers for `arguments` (bad input as its error
  // value).
  Json call(const std::string& name, const Json& arguments) {
    const server::AgentTool* tool = server::find_agent_tool(name);
    EXPECT_NE(tool, nullptr) << name;
    auto bound = server::ToolArguments::bind(tool->descriptor, arguments);
    return server::run_agent_tool(*tools_, *tool, bound);
  }

  static inline ScratchDir* dir_ = nullptr;
  static inline std::string zoekt_port_;
  ScopedEnv home_{"DRAVIK_HOME", (dir_->path() / "data").string()};
  ScopedEnv port_{"DRAVIK_ZOEKT_PORT", zoekt_port_};
  std::shared_ptr<server::ToolServer> tools_ =
      std::make_shared<server::ToolServer>(dir_->path() / "data", DRAVIK_BIN);
};

}  // namespace dravik::testkit
