// Times populate_graph_for_repo on a synthetic converted SCIP database the
// size of a large repository: 5,000 documents, 200,000 mentions of 10,000
// symbols from 200 packages. Prints the read and the write time.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "dravik/base/sqlite.h"
#include "dravik/graph/package_graph.h"

namespace {

using namespace dravik;
namespace fs = std::filesystem;

// With 40 mentions in each of the 5,000 documents, the database holds 200,000 mention rows.
constexpr int kDocuments = 5'000;
constexpr int kMentionsPerDocument = 40;
constexpr int kSymbols = 10'000;
// Symbol i belongs to package i % 200, so each package defines 50 symbols.
constexpr int kPackages = 200;

void build_converted_database(sqlite::Database& db) {
  db.exec(
      "CREATE TABLE chunks (id INTEGER PRIMARY KEY, document_id INTEGER NOT NULL);"
      "CREATE TABLE global_symbols (id INTEGER PRIMARY KEY, symbol TEXT NOT NULL UNIQUE);"
      "CREATE TABLE mentions (chunk_id INTEGER NOT NULL, symbol_id INTEGER NOT NULL,"
      " role INTEGER NOT NULL, PRIMARY KEY (chunk_id, symbol_id, role));");
  // All inserts run in one transaction, and the inner scope destroys the prepared statements
  // before commit.
  sqlite::Transaction transaction(db);
  {
    auto symbol = db.prepare("INSERT INTO global_symbols VALUES (?, ?)");
    for (int i = 0; i < kSymbols; ++i) {
      // Symbol 205, for example, gets package pkg5 and file f205.ts.
      symbol.bind_all(i, "scip-typescript npm pkg" + std::to_string(i % kPackages) +
                             " 1.0.0 src/`f" + std::to_string(i) + ".ts`/f().");
      symbol.step();
      symbol.reset();
    }
    auto chunk = db.prepare("INSERT INTO chunks VALUES (?, ?)");
    auto mention = db.prepare("INSERT OR IGNORE INTO mentions VALUES (?, ?, ?)");
    for (int d = 0; d < kDocuments; ++d) {
      // Each document gets one chunk whose id equals the document id.
      chunk.bind_all(d, d);
      chunk.step();
      chunk.reset();
      for (int m = 0; m < kMentionsPerDocument; ++m) {
        // The multipliers spread mentions across symbols; for d = 1 and m = 1, (7919 + 104729) %
        // 10000 gives symbol 2648.
        int symbol_id = (d * 7919 + m * 104729) % kSymbols;
        // The first mention of each document gets role 1 and the rest get role 8.
        mention.bind_all(d, symbol_id, m == 0 ? 1 : 8);
        mention.step();
        mention.reset();
      }
    }
  }
  transaction.commit();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  auto dir = fs::temp_directory_path() / "dravik-graph-bench";
  // Removing the directory first drops leftovers from an earlier run, so both databases start
  // empty.
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    auto scip = sqlite::Database::open(dir / "index.db");
    build_converted_database(scip);

    auto start = std::chrono::steady_clock::now();
    auto packages = graph::read_repo_packages(scip);
    double read = seconds_since(start);

    graph::GraphStore store(dir / "registry.db");
    start = std::chrono::steady_clock::now();
    store.replace_repo_packages("bench", packages);
    double write = seconds_since(start);
    start = std::chrono::steady_clock::now();
    // The second call replaces the rows the first call wrote for the same repository, which times
    // the replacing path.
    store.replace_repo_packages("bench", packages);
    double rewrite = seconds_since(start);

    std::printf("read %zu packages, %zu dependencies: %.3f s\n", packages.defined.size(),
                packages.dependencies.size(), read);
    std::printf("first write: %.3f s, replacing write: %.3f s\n", write, rewrite);
  }
  // This runs after the scope has closed both databases.
  fs::remove_all(dir);
}
