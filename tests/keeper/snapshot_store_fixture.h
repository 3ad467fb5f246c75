// A throw-away published snapshot store for keeper tests: databases holding
// one row naming themselves, pointer files and metadata files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dravik/base/sqlite.h"
#include "dravik/keeper/snapshot_connection.h"
#include "scratch.h"

namespace dravik::keeper::testing {

class SnapshotStore {
 public:
  // The store root is a directory named "store-<tag>" in a scratch directory,
  // so a tag can put unusual characters into every path.
  explicit SnapshotStore(const std::string& tag) : root_(scratch_ / ("store-" + tag)) {}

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
  testkit::ScratchDir scratch_;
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
