// `dravik dashboard` starting git (the repository pages read HEAD) while its
// semantic worker searches: no request hangs, no child is left behind, and
// semantic search still answers afterwards.
#ifdef RUNTIME_PLUGIN
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "dashboard_fixture.h"
#include "dravik/config/config.h"
#include "dravik/semantic/runtime/store.h"
#include "processes.h"
#include "test_model.h"

namespace dravik::e2e {
namespace {

// Replaces the repository's vector table by `rows` rows made from its own,
// so that every semantic search spends a while in the matrix product.
void enlarge_table(const fs::path& root, const std::string& slug, size_t rows) {
  semantic::SemanticStore store(config::lancedb_dir(root));
  std::vector<semantic::VectorRow> seed;
  for (const auto& [path, list] : store.rows_by_path(slug)) {
    seed.insert(seed.end(), list.begin(), list.end());
  }
  ASSERT_FALSE(seed.empty());
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<semantic::VectorRow> table;
  for (size_t i = 0; i < rows; ++i) {
    semantic::VectorRow row = seed[i % seed.size()];
    char id[40];
    std::snprintf(id, sizeof id, "%032zx", i);
    row.chunk_id = id;
    for (float& x : row.vector) x += noise(rng);
    table.push_back(std::move(row));
  }
  store.overwrite(slug, table);
}

std::string command_line(pid_t pid) {
  std::string text;
  try {
    text = testkit::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  } catch (...) {
    return "";  // ended meanwhile
  }
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

TEST_F(DashboardTest, GitReadsBesideSemanticSearchesNeitherHangNorLeaveChildren) {
  env_["HF_HUB_CACHE"] = testkit::test_model_hub().string();
  env_["HF_HUB_OFFLINE"] = "1";
  env_["DRAVIK_EMBEDDING_MODEL"] = testkit::TEST_MODEL;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    files.push_back({"m" + n + ".py", "def add_" + n + "(x):\n    return x + " + n + "\n"});
  }
  testkit::make_git_repo(dir_ / "shop", files);
  auto indexed = dravik({"index", (dir_ / "shop").string(), "--no-scip"});
  ASSERT_EQ(indexed.exit_code, 0) << indexed.stderr_data;
  enlarge_table(dir_ / "data", "shop", 20000);

  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  auto semantic_answers = [&](httplib::Client& client) {
    auto reply = client.Get("/api/search?repo=shop&q=add%20a%20number");
    return reply && reply->status == 200 && !json::parse(reply->body)["semantic"].is_null();
  };
  std::atomic<bool> stop = false;
  std::atomic<int> semantic_answered = 0;
  std::thread searching([&] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    while (!stop) semantic_answered += semantic_answers(client) ? 1 : 0;
  });
  constexpr int kReads = 1000;
  std::atomic<int> next = 0;
  std::atomic<int> answered = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(10, 0);
      for (int i = next++; i < kReads; i = next++) {
        auto reply = client.Get(i % 2 == 0 ? "/api/repos" : "/api/repos/shop");
        if (reply && reply->status == 200) ++answered;
      }
    });
  }
  for (auto& reader : readers) reader.join();
  stop = true;
  searching.join();
  EXPECT_EQ(answered, kReads) << "requests that read git hung or failed";
  EXPECT_GT(semantic_answered, 0);

  std::vector<std::string> left;
  for (pid_t pid : testkit::descendants(child_->pid())) {
    const std::string command = command_line(pid);
    if (command.find("zoekt-webserver") == std::string::npos) left.push_back(command);
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << "children of the dashboard left running";
  httplib::Client after("127.0.0.1", port);
  after.set_read_timeout(30, 0);
  EXPECT_TRUE(semantic_answers(after)) << "semantic search no longer answers";
}

}  // namespace
}  // namespace dravik::e2e
#endif  // RUNTIME_PLUGIN
