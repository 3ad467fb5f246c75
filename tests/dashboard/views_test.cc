// The overview, the repository rows, one repository's detail and the graph.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api_fixture.h"
#include "dravik/base/process.h"
#include "dravik/base/sqlite.h"
#include "dravik/base/version.h"
#include "dravik/dashboard/storage.h"
#include "dravik/git/git.h"
#include "dravik/jobs/build_lock.h"

namespace dravik::dashboard {
namespace {

using ViewsTest = ApiFixture;

// Collects member names in iteration order, so the tests can check both the presence and the order
// of a reply's members.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

// Moves a file's modification time the given number of seconds into the past, here to make one
// snapshot clearly older than another.
void set_mtime(const fs::path& path, int seconds_ago) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

// Graph tables as the graph component keeps them, with the given rows.
void write_graph(const std::string& packages, const std::string& edges) {
  // Creates both tables in the registry database, so neither may exist yet. Empty row text skips
  // that table's insert.
  auto db = sqlite::Database::open(config::registry_db());
  db.exec("CREATE TABLE packages (id INTEGER PRIMARY KEY, repo TEXT, name TEXT, manager TEXT)");
  db.exec("CREATE TABLE edges (from_package_id INTEGER, to_package_id INTEGER)");
  if (!packages.empty())
    db.exec(("INSERT INTO packages (id, repo, name) VALUES " + packages).c_str());
  if (!edges.empty()) db.exec(("INSERT INTO edges VALUES " + edges).c_str());
}

TEST_F(ViewsTest, AFreshDataRootShowsNothingAndCreatesNothing) {
  // On a data root that does not exist yet, every view answers with zeros, nulls and empty lists
  // instead of failing.
  auto [status, overview] = get("/api/overview");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(overview, (Json{{"version", std::string(dravik::build_version())},
                            {"dataDir", (dir_ / "data").string()},
                            {"zoektBase", nullptr},
                            {"zoektRunning", false},
                            {"repos", 0},
                            {"diskBytes", 0}}));
  EXPECT_EQ(get("/api/repos"), (HandlerResult{200, Json{{"repos", Json::array()}}}));
  EXPECT_EQ(get("/api/graph"),
            (HandlerResult{200, Json{{"nodes", Json::array()}, {"edges", Json::array()}}}));
  // Reading the views must not create the data directory as a side effect.
  EXPECT_FALSE(fs::exists(dir_ / "data"));
}

TEST_F(ViewsTest, RowsCarryRegistryFieldsFreshnessAndStorage) {
  testkit::make_git_repo(dir_ / "api", {{"a.py", "x = 1\n"}});
  const std::string head = git::head(dir_ / "api");
  const std::string snapshot = keeper::snapshot_name(head, "1");
  register_repo("api", dir_ / "api");
  register_repo("web", dir_ / "web", registry::RunStatus::failed);
  publish("api", snapshot, head, 100);
  // Only api_v16.00000.zoekt belongs to api's row. The other shards merely begin like it, and the
  // file under api_vdir sits in a subdirectory, so none of them count for api.
  testkit::write_file(config::zoekt_dir() / "api_v16.00000.zoekt", std::string(7, 'z'));
  testkit::write_file(config::zoekt_dir() / "api-gateway_v16.00000.zoekt", std::string(5, 'z'));
  testkit::write_file(config::zoekt_dir() / "api_v2_v16.00000.zoekt", std::string(11, 'z'));
  testkit::write_file(config::zoekt_dir() / "api_vdir/nested.zoekt", "zz");
  testkit::write_file(config::lancedb_table("api") / "rows.db", std::string(3, 'l'));

  auto [status, list] = get("/api/repos");
  ASSERT_EQ(status, 200);
  ASSERT_EQ(list["repos"].size(), 2u);
  // Rows come in slug order, so api comes before web.
  const Json& api = list["repos"][0];
  EXPECT_EQ(keys(api), (std::vector<std::string>{
                           "slug", "path", "language", "status", "scipState", "scipEnabled",
                           "semanticIndexedAt", "semanticDeclined", "semanticEnabled",
                           "lastIndexed", "freshness", "indexing", "recovery", "storageBytes"}));
  EXPECT_EQ(api["slug"], "api");
  EXPECT_EQ(api["path"], (dir_ / "api").string());
  EXPECT_EQ(api["scipState"], nullptr);
  EXPECT_EQ(api["scipEnabled"], true);
  EXPECT_EQ(api["semanticEnabled"], true);
  EXPECT_EQ(api["semanticIndexedAt"], nullptr);
  EXPECT_TRUE(api["lastIndexed"].get<std::string>().ends_with("+00:00"));
  // HEAD is the snapshot's commit and nothing is edited, so the row is fresh with no dirty files.
  // generation is the snapshot name with a g- prefix.
  EXPECT_EQ(api["freshness"], (Json{{"commit", head},
                                    {"freshness", "fresh"},
                                    {"stale", false},
                                    {"generation", "g-" + snapshot},
                                    {"publishedAt", nullptr},
                                    {"dirtyFiles", 0}}));
  EXPECT_EQ(api["indexing"], nullptr);
  EXPECT_EQ(api["recovery"], nullptr);
  // The snapshot with its metadata and pointer; the matching shard file
  // only; the vector table.
  const auto scip = static_cast<std::int64_t>(
      100 + fs::file_size(config::index_dir("api") / keeper::POINTER_FILENAME) +
      fs::file_size(config::index_dir("api") / keeper::metadata_file_name(snapshot)));
  EXPECT_EQ(api["storageBytes"],
            (Json{{"scip", scip}, {"zoekt", 7}, {"lance", 3}, {"total", scip + 10}}));

  const Json& web = list["repos"][1];
  // web has no snapshot, so it has no freshness and counts no storage. Its failed status brings a
  // recovery hint.
  EXPECT_EQ(web["freshness"], nullptr);
  EXPECT_TRUE(web["recovery"].is_string());
  EXPECT_EQ(web["storageBytes"]["total"], 0);

  // A tracked file edited: text search still shows HEAD for it, and the row
  // says so; once committed, the snapshot is a commit behind.
  testkit::write_file(dir_ / "api/a.py", "x = 2\n");
  const Json dirty = get("/api/repos").second["repos"][0]["freshness"];
  EXPECT_EQ(dirty["freshness"], "fresh");
  EXPECT_EQ(dirty["dirtyFiles"], 1);
  EXPECT_EQ(dirty["dirtyPaths"], Json::array({"a.py"}));
  // rfind from position 0 is a prefix test, so the note may continue after this text.
  EXPECT_EQ(dirty["dirtyNote"].get<std::string>().rfind(
                "1 tracked file differs from HEAD (a.py) — text search shows HEAD for it", 0),
            0u)
      << dirty;
  testkit::commit_all(dir_ / "api");
  EXPECT_EQ(get("/api/repos").second["repos"][0]["freshness"]["freshness"], "stale");

  auto [overview_status, overview] = get("/api/overview");
  EXPECT_EQ(overview["repos"], 2);
  // The overview sums the whole data root. Shards no row claims (5, 11 and 2 bytes) count there
  // along with api's 7 and the 3-byte vector table, giving scip + 28.
  EXPECT_EQ(overview["diskBytes"], scip + 7 + 5 + 11 + 2 + 3);
}

TEST_F(ViewsTest, ARowShowsTheBackgroundRunOfItsLaunchRecord) {
  // The record holds only a start time and a log, so pid and exitCode stay null and the state
  // reads starting. The row's failed status does not hide the run.
  register_repo("api", dir_ / "api", registry::RunStatus::failed);
  testkit::write_file(config::index_launchfile("api"),
                      R"({"started_at": "2999-01-01T00:00:00+00:00", "log": "/tmp/api.log"})");
  const Json indexing = get("/api/repos").second["repos"][0]["indexing"];
  EXPECT_EQ(indexing, (Json{{"state", "starting"},
                            {"pid", nullptr},
                            {"exitCode", nullptr},
                            {"log", "/tmp/api.log"},
                            {"startedAt", "2999-01-01T00:00:00+00:00"}}));
}

// A row left "indexing" by a run that holds no lock any more reads
// "interrupted" in the rows, the detail and the getIndexStatus tool; the
// registry itself is left as it is.
TEST_F(ViewsTest, ARowItsKilledRunLeftIndexingReadsInterrupted) {
  struct Case {
    std::string slug;
    registry::RunStatus stored;
    bool locked;
    std::string shown;
  };
  // In slug order, as the rows come.
  const std::vector<Case> cases = {
      {"failed", registry::RunStatus::failed, false, "failed"},
      {"killed", registry::RunStatus::indexing, false, "interrupted"},
      {"running", registry::RunStatus::indexing, true, "indexing"},
  };
  // The locks stay held in this vector for the whole test. A row stored as indexing reads indexing
  // only while its build lock is held, and interrupted otherwise.
  std::vector<jobs::BuildLock> locks;
  for (const Case& c : cases) {
    register_repo(c.slug, dir_ / c.slug, c.stored);
    if (c.locked) locks.push_back(jobs::build_lock(c.slug));
  }

  const Json rows = get("/api/repos").second["repos"];
  ASSERT_EQ(rows.size(), cases.size());
  // The rows, the detail view and the getIndexStatus tool must all show the same derived status.
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(rows[i]["status"], c.shown) << c.slug;
    EXPECT_EQ(get("/api/repos/" + c.slug).second["status"], c.shown) << c.slug;
    EXPECT_EQ(
        post("/api/tools/getIndexStatus/invoke", {{"repo", c.slug}}).second["result"]["status"],
        c.shown)
        << c.slug;
  }
  // The interrupted row's recovery hint names the reindex command for its own slug.
  EXPECT_EQ(rows[1]["recovery"], "run it again: dravik reindex killed");
  EXPECT_EQ(registry::Registry::open_readonly(config::registry_db()).get("killed")->status,
            "indexing");
}

TEST_F(ViewsTest, DetailListsSnapshotsNewestFirstWithNeighboursAndLogPath) {
  testkit::make_git_repo(dir_ / "api", {{"a.py", "x = 1\n"}});
  register_repo("api", dir_ / "api");
  const std::string newer = keeper::snapshot_name("aaa", "2");
  const std::string older = keeper::snapshot_name("zzz", "1");
  publish("api", newer, "aaa", 20);
  // The older snapshot is written directly, with no pointer to it. current.tmp-1 names it, but
  // that file is neither listed as a snapshot nor makes it current.
  testkit::write_file(config::index_dir("api") / older, std::string(30, 'x'));
  testkit::write_file(config::index_dir("api") / "current.tmp-1", older);
  set_mtime(config::index_dir("api") / older, 100);
  write_graph(R"((1, 'api', 'api-core'), (2, 'api', 'api-cli'), (3, 'web', 'ui'),
                 (4, 'Big', 'x'), (5, '', 'requests'), (6, 'API', 'other'))",
              "(2, 1), (1, 5), (2, 5), (3, 1), (4, 2), (6, 1)");

  auto [status, detail] = get("/api/repos/api");
  ASSERT_EQ(status, 200) << detail;
  std::vector<std::string> expected_keys = keys(get("/api/repos").second["repos"][0]);
  for (std::string key : {"snapshots", "capabilities", "graph", "logPath", "logRuns"})
    expected_keys.push_back(key);
  EXPECT_EQ(keys(detail), expected_keys);

  ASSERT_EQ(detail["snapshots"].size(), 2u);
  EXPECT_EQ(detail["snapshots"][0]["name"], newer);
  EXPECT_EQ(detail["snapshots"][0]["bytes"], 20);
  EXPECT_TRUE(detail["snapshots"][0]["mtime"].is_number_float());
  EXPECT_EQ(detail["snapshots"][0]["current"], true);
  EXPECT_EQ(detail["snapshots"][1]["name"], older);
  EXPECT_EQ(detail["snapshots"][1]["current"], false);

  EXPECT_EQ(detail["capabilities"]["repo"], "api");
  EXPECT_EQ(detail["capabilities"]["indexed"], true);
  // Names read repo:name, are sorted by byte order (uppercase first) and carry no duplicates.
  // requests, reached from both api packages, appears once as :requests. The internal edge from
  // api-cli to api-core counts on both sides. API and Big are other repositories, because slugs
  // match case-sensitively.
  EXPECT_EQ(detail["graph"],
            (Json{{"packages", {"api:api-cli", "api:api-core"}},
                  {"dependsOn", {":requests", "api:api-core"}},
                  {"dependedOnBy", {"API:other", "Big:x", "api:api-cli", "web:ui"}}}));
  EXPECT_EQ(detail["logPath"], config::index_log("api").string());

  // A pointer naming a retired file marks nothing current.
  testkit::write_file(config::index_dir("api") / keeper::POINTER_FILENAME,
                      keeper::snapshot_name("gone", "9"));
  for (const Json& snapshot : get("/api/repos/api").second["snapshots"]) {
    EXPECT_EQ(snapshot["current"], false);
  }
}

TEST_F(ViewsTest, AnUnpublishedRepositoryHasAnEmptyDetail) {
  register_repo("web", dir_ / "web");
  auto [status, detail] = get("/api/repos/web");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(detail["snapshots"], Json::array());
  // Without a snapshot the capabilities hold only the slug and indexed false.
  EXPECT_EQ(detail["capabilities"], (Json{{"repo", "web"}, {"indexed", false}}));
  EXPECT_EQ(detail["graph"], (Json{{"packages", Json::array()},
                                   {"dependsOn", Json::array()},
                                   {"dependedOnBy", Json::array()}}));
  EXPECT_EQ(detail["logPath"], config::index_log("web").string());
}

TEST_F(ViewsTest, GraphCarriesStoredValuesOrNothingWithoutItsTables) {
  register_repo("api", dir_ / "api");
  // Neither table alone is enough: the graph stays empty until both packages and edges exist.
  EXPECT_EQ(get("/api/graph").second, (Json{{"nodes", Json::array()}, {"edges", Json::array()}}));
  {
    auto db = sqlite::Database::open(config::registry_db());
    db.exec("CREATE TABLE packages (id INTEGER PRIMARY KEY, repo TEXT, name TEXT)");
    db.exec("INSERT INTO packages VALUES (7, 'api', 'core')");
  }
  EXPECT_EQ(get("/api/graph").second, (Json{{"nodes", Json::array()}, {"edges", Json::array()}}));
  {
    auto db = sqlite::Database::open(config::registry_db());
    db.exec("CREATE TABLE edges (from_package_id INTEGER, to_package_id INTEGER)");
    db.exec("INSERT INTO edges VALUES (7, 99)");
  }
  // Stored rows pass through as they are. The edge to 99 is kept though no package 99 exists, and
  // the node has no manager member because this packages table lacks that column.
  EXPECT_EQ(get("/api/graph").second,
            (Json{{"nodes", {{{"id", 7}, {"repo", "api"}, {"name", "core"}}}},
                  {"edges", {{{"from", 7}, {"to", 99}}}}}));
}

// A writer killed inside a registry transaction leaves a hot journal; the
// overview, the rows, the graph and the agent tools, which only read the
// registry, still answer, and what they read is the registry as it was
// before the transaction.
TEST_F(ViewsTest, ReadersRecoverTheJournalOfAWriterKilledInATransaction) {
  register_repo("api", dir_ / "api");
  // The helper runs an update inside a transaction and must end by SIGKILL, which leaves the
  // rollback journal of the unfinished transaction beside the database.
  const dravik::process::ProcessResult killed = dravik::process::run(
      {DIE_IN_TRANSACTION, config::registry_db().string(), "UPDATE repos SET status = 'failed'"});
  ASSERT_EQ(killed.exit_code, -SIGKILL) << killed.stderr_data;
  ASSERT_TRUE(fs::exists(config::registry_db().string() + "-journal"));

  auto [overview_status, overview] = get("/api/overview");
  EXPECT_EQ(overview_status, 200) << overview;
  EXPECT_EQ(overview["repos"], 1);
  // The row reads indexed, the value from before the killed update.
  EXPECT_EQ(get("/api/repos").second["repos"][0]["status"], "indexed");
  EXPECT_EQ(get("/api/graph").first, 200);
  auto [tool_status, tool] = post("/api/tools/getIndexStatus/invoke", {{"repo", "api"}});
  EXPECT_EQ(tool_status, 200) << tool;
  EXPECT_EQ(tool["result"]["status"], "indexed") << tool;
  // Reading rolled the hot journal back, which removed the journal file.
  EXPECT_FALSE(fs::exists(config::registry_db().string() + "-journal"));
}

TEST(DirBytes, CountsRegularFilesThroughLinksButNeverEntersLinkedDirectories) {
  testkit::ScratchDir dir;
  testkit::write_file(dir / "store/a", std::string(3, 'a'));
  testkit::write_file(dir / "store/.hidden/b", std::string(5, 'b'));
  testkit::write_file(dir / "outside/big", std::string(100, 'c'));
  testkit::write_file(dir / "outside/tree/f", std::string(1000, 'd'));
  fs::create_symlink(dir / "outside/big", dir / "store/link-to-file");
  fs::create_symlink(dir / "outside/tree", dir / "store/link-to-dir");
  fs::create_symlink(dir / "nowhere", dir / "store/dangling");
  ASSERT_EQ(::mkfifo((dir / "store/fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "store", dir / "store-link");

  // The sum is 3 + 5 + 100. The hidden directory is entered, and a link to a file counts its
  // target's size. The linked directory's 1000 bytes, the dangling link and the FIFO add nothing.
  EXPECT_EQ(dir_bytes(dir / "store"), 3 + 5 + 100);
  // A link given as the root itself is followed, so it yields the same 108 bytes.
  EXPECT_EQ(dir_bytes(dir / "store-link"), 108);
  // A missing path and a path that is a regular file both count as 0.
  EXPECT_EQ(dir_bytes(dir / "missing"), 0);
  EXPECT_EQ(dir_bytes(dir / "store/a"), 0);
}

}  // namespace
}  // namespace dravik::dashboard
