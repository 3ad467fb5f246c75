// A scratch data root with a registry, published snapshots and working
// trees, and a DashboardApi over it. Index runs start a stand-in for the
// dravik program that waits until the fixture ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dravik/base/hash.h"
#include "dravik/base/json.h"
#include "dravik/base/sqlite.h"
#include "dravik/config/config.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/declbase/schema.h"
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

  // Publishes for `slug` a snapshot database whose syntax tables record
  // `tracked` as tracked files (in scope, not parsed), and points the
  // pointer file at it. With `tree`, a tracked path that is a regular file
  // there is recorded with the hash of what it holds now, as a run would
  // record it.
  void publish_tracked(const std::string& slug, const std::vector<std::string>& tracked,
                       const fs::path& tree = {}) {
    const fs::path dir = config::index_dir(slug);
    const std::string name = keeper::snapshot_name("abc", std::to_string(++tracked_snapshots_));
    fs::create_directories(dir);
    auto db = sqlite::Database::open(dir / name);
    db.exec(declbase::SYNTAX_SCHEMA);
    auto insert = db.prepare(
        "INSERT INTO syntax_files (file_path, file_hash, in_scope, state) VALUES (?, ?, 1, "
        "'skipped')");
    for (const std::string& path : tracked) {
      insert.bind_all(path, hash_in(tree, path));
      insert.step();
      insert.reset();
    }
    testkit::write_file(dir / keeper::POINTER_FILENAME, name + "\n");
  }

  // The SHA-256 of the regular file `path` below `tree`; nullopt without one.
  static std::optional<std::string> hash_in(const fs::path& tree, const std::string& path) {
    std::error_code error;
    if (tree.empty() || fs::is_symlink(tree / path, error) ||
        !fs::is_regular_file(tree / path, error)) {
      return std::nullopt;
    }
    return sha256_hex(testkit::read_file(tree / path));
  }

  // Writes `slug`'s vector table with one row for each of `paths` (only the
  // columns the dashboard reads).
  // With `tree`, each row records the hash of what its file there holds now.
  void write_vector_rows(const std::string& slug, const std::vector<std::string>& paths,
                         const fs::path& tree = {}) {
    const fs::path dir = config::lancedb_table(slug);
    fs::create_directories(dir);
    auto db = sqlite::Database::open(dir / "rows.db");
    db.exec(
        "CREATE TABLE rows (position INTEGER PRIMARY KEY, file_path TEXT NOT NULL, file_hash TEXT "
        "NOT NULL DEFAULT '')");
    auto insert = db.prepare("INSERT INTO rows (file_path, file_hash) VALUES (?, ?)");
    for (const std::string& path : paths) {
      insert.bind_all(path, hash_in(tree, path).value_or(""));
      insert.step();
      insert.reset();
    }
  }

  int tracked_snapshots_ = 0;
  testkit::ScratchDir dir_;
  testkit::ScopedEnv home_;
  server::SemanticGate gate_;
  std::shared_ptr<server::ToolServer> tools_;
  DashboardApi api_;
};

}  // namespace dravik::dashboard
