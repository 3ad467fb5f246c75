// A scratch data root with a registry, published snapshots and working
// trees, and a DashboardApi over it. Index runs start a stand-in for the
// dravik program that waits until the fixture ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dravik/base/json.h"
#include "dravik/config/config.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/keeper/snapshot_pointer.h"
#include "dravik/registry/registry.h"
#include "dravik/server/semantic_gate.h"
#include "dravik/server/tool_server.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::dashboard {

namespace fs = std::filesystem;

class ApiFixture : public ::testing::Test {
 protected:
  ApiFixture()
      : home_("DRAVIK_HOME", (dir_ / "data").string()),
        tools_(std::make_shared<server::ToolServer>(dir_ / "data", dir_ / "bin/dravik")),
        api_(tools_, gate_) {
    testkit::write_program(dir_ / "bin", "dravik",
                           "while [ ! -e '" + (dir_ / "release").string() + "' ] && [ -d '" +
                               dir_.path().string() + "' ]; do sleep 0.02; done\n");
  }
  ~ApiFixture() override { testkit::write_file(dir_ / "release", ""); }

  HandlerResult call(const std::string& method, const std::string& path,
                     const std::string& query = "", const Json& body = Json::object()) {
    return api_.dispatch(method, path, QueryMap::parse(query), body);
  }
  HandlerResult post(const std::string& path, const Json& body) {
    return call("POST", path, "", body);
  }
  HandlerResult get(const std::string& path, const std::string& query = "") {
    return call("GET", path, query);
  }

  // Registers `slug` for the working tree `path` with `status`.
  void register_repo(const std::string& slug, const fs::path& path,
                     registry::RunStatus status = registry::RunStatus::indexed) {
    registry::Registry registry(config::registry_db());
    registry.upsert(slug, path.string(), "python", "abc", status);
  }

  // Publishes a snapshot file `name` of `size` bytes for `slug`, with
  // metadata naming `commit`, and points the pointer file at it.
  void publish(const std::string& slug, const std::string& name, const std::string& commit,
               size_t size = 10) {
    const fs::path dir = config::index_dir(slug);
    testkit::write_file(dir / name, std::string(size, 'x'));
    testkit::write_file(dir / keeper::metadata_file_name(name),
                        json::dump(Json{{"commit_sha", commit}, {"generation", "g-" + name}}));
    testkit::write_file(dir / keeper::POINTER_FILENAME, name + "\n");
  }

  testkit::ScratchDir dir_;
  testkit::ScopedEnv home_;
  server::SemanticGate gate_;
  std::shared_ptr<server::ToolServer> tools_;
  DashboardApi api_;
};

}  // namespace dravik::dashboard
