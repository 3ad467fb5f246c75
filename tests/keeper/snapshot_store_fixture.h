// A throw-away published snapshot store for keeper tests: databases holding
// one row naming themselves, pointer files and metadata files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "dravik/base/sqlite.h"
#include "dravik/keeper/snapshot_connection.h"

namespace dravik::keeper::testing {

class SnapshotStore {
 public:
  explicit SnapshotStore(const std::string& tag)
      : root_(std::filesystem::temp_directory_path() /
              ("keeper-store-" + std::to_string(::getpid()) + "-" + tag)) {
    std::filesystem::remove_all(root_);
  }
  ~SnapshotStore() { std::filesystem::remove_all(root_); }

  std::string root() const { return root_.string(); }
  std::filesystem::path dir(const std::string& repo) const {
    return root_ / "scip" / "p" / repo / "b";
  }

  // Writes the database `name` for `repo`; its table t holds `name`.
  void publish_database(const std::string& repo, const std::string& name) {
    std::filesystem::create_directories(dir(repo));
    auto db = sqlite::Database::open(dir(repo) / name);
    auto insert = db.prepare("CREATE TABLE t (v TEXT)");
    insert.step();
    auto row = db.prepare("INSERT INTO t VALUES (?)");
    row.bind_all(name);
    row.step();
  }
  void point(const std::string& repo, const std::string& name) {
    std::filesystem::create_directories(dir(repo));
    std::ofstream(dir(repo) / "current") << name << "\n";
  }
  void publish(const std::string& repo, const std::string& name) {
    publish_database(repo, name);
    point(repo, name);
  }

 private:
  std::filesystem::path root_;
};

// The name stored in the snapshot behind `connection`.
inline std::string stored_name(SnapshotConnection& connection) {
  return connection.use([](sqlite::Database& db) {
    auto query = db.prepare("SELECT v FROM t");
    EXPECT_TRUE(query.step());
    return query.column_text(0);
  });
}

}  // namespace dravik::keeper::testing
