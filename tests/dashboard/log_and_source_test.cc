// The log tail and the source slice.
#include <sys/stat.h>

#include <chrono>
#include <limits>

#include "api_fixture.h"
#include "dravik/jobs/run_logs.h"

namespace dravik::dashboard {
namespace {

class LogAndSourceTest : public ApiFixture {
 protected:
  // Each test starts with repo "api" registered at dir_/tree and a snapshot tracking tracked_, so
  // the file view has a published index before any file is written.
  void SetUp() override {
    register_repo("api", dir_ / "tree");
    fs::create_directories(dir_ / "tree");
    publish_tracked("api", tracked_);
  }
  // The answer without the id of the log it read ("log"), which only
  // tells logs apart.
  HandlerResult log(const std::string& query) {
    HandlerResult result = get("/api/repos/api/log", query);
    if (result.second.is_object()) result.second.erase("log");
    return result;
  }
  // The file view after a run that recorded what the tree's files hold now.
  HandlerResult file(const std::string& query) {
    // Publishing again with the tree records the bytes the test has just written. Without it, the
    // file would count as changed since the snapshot, which
    // AFileChangedSinceTheRunShowsNoOtherBytes shows yields no lines.
    publish_tracked("api", tracked_, dir_ / "tree");
    return get("/api/repos/api/file", query);
  }

  // The names the tests write under tree. A file in no list and with no vector rows is answered as
  // missing, so a new test file must be added here first. OnlyFilesTheIndexHoldsAreShown reassigns
  // the list before its first file() call.
  std::vector<std::string> tracked_ = {"src/a.py", "a.txt", "crlf", "final", "empty",
                                       "split",    "many",  "wide", "pipe"};
};

// Builds an expected log body without "log". next and size are byte counts of the raw file, not of
// the decoded chunk.
Json log_answer(const std::string& chunk, std::int64_t next, std::int64_t size) {
  return {{"chunk", chunk}, {"nextOffset", next}, {"size", size}};
}

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST_F(LogAndSourceTest, LogIsPagedByOffsetsUpToItsSize) {
  // A repo with no log yet is a 200 with an empty chunk, not an error.
  EXPECT_EQ(log(""), (HandlerResult{200, log_answer("", 0, 0)}));
  EXPECT_EQ(log("offset=abc"), (HandlerResult{400, Json{{"error", "offset must be an integer"}}}));

  // 130000 bytes read in 64000-byte chunks: 0→64000, 64000→128000, 128000→130000, and the last
  // chunk holds 2000 bytes.
  testkit::write_file(config::index_log("api"), std::string(130000, 'a'));
  std::int64_t offset = 0;
  std::vector<size_t> chunks;
  for (int i = 0; i < 3; ++i) {
    auto [status, answer] = log("offset=" + std::to_string(offset));
    ASSERT_EQ(status, 200);
    chunks.push_back(answer["chunk"].get<std::string>().size());
    offset = answer["nextOffset"];
  }
  EXPECT_EQ(chunks, (std::vector<size_t>{64000, 64000, 2000}));
  EXPECT_EQ(offset, 130000);
  EXPECT_EQ(log("offset=130000").second, log_answer("", 130000, 130000));
  // An offset past the end is clamped to the size rather than refused.
  EXPECT_EQ(log("offset=999999").second, log_answer("", 130000, 130000));
  // A negative offset reads from the start, so it gets a full first chunk.
  EXPECT_EQ(log("offset=-5").second["chunk"].get<std::string>().size(), 64000u);
  // Too large for a 64-bit integer: refused, not clamped like 999999.
  EXPECT_EQ(log("offset=99999999999999999999").first, 400);
}

TEST_F(LogAndSourceTest, AnEarlierRunsLogIsReadByItsAge) {
  testkit::write_file(jobs::run_log("api", 0), "latest\n");
  testkit::write_file(jobs::run_log("api", 2), "two runs before\n");
  // Age 0 is the latest run. nextOffset 7 is the byte length of "latest\n".
  EXPECT_EQ(log("run=0").second, log_answer("latest\n", 7, 7));
  EXPECT_EQ(log("run=2").second, log_answer("two runs before\n", 16, 16));
  // A missing run inside the range reads as an empty log.
  EXPECT_EQ(log("run=1").second, log_answer("", 0, 0));
  // A reader following the latest log learns when a new run's log took its
  // place.
  const Json latest = get("/api/repos/api/log", "").second["log"];
  EXPECT_NE(latest, get("/api/repos/api/log", "run=2").second["log"]);
  // Starting a run moves each log back one age. The old latest becomes run=1 (checked below), and
  // the old run=2 becomes run=3.
  jobs::start_run_log("api");
  testkit::write_file(jobs::run_log("api", 0), "a new run\n");
  EXPECT_NE(get("/api/repos/api/log", "").second["log"], latest);
  EXPECT_EQ(get("/api/repos/api/log", "run=1").second["log"], latest);
  // Age 5 is refused, while a missing age 1 above was a 200, so ages have an upper bound apart
  // from whether a log exists.
  for (const char* bad : {"run=5", "run=-1", "run=x"}) EXPECT_EQ(log(bad).first, 400) << bad;
  // logRuns lists only ages that have a log: 0 (new), 1 (previous latest) and 3 (shifted from 2);
  // age 2 is now empty.
  EXPECT_EQ(get("/api/repos/api", "").second["logRuns"], Json::parse("[0, 1, 3]"));
}

TEST_F(LogAndSourceTest, LogChunksEndOnCharacterBoundaries) {
  testkit::write_file(config::index_log("api"), "\xFFok");
  // The bad byte is shown as U+FFFD, while nextOffset still counts raw bytes (3).
  EXPECT_EQ(log("").second, log_answer("\ufffdok", 3, 3));

  // A two-byte character across the 64000-byte cut goes whole into the
  // next chunk.
  testkit::write_file(config::index_log("api"), std::string(63999, 'a') + "\u00e9!");
  auto first = log("").second;
  // 63999 + 2 bytes of é would cross 64000, so the first chunk stops before é.
  EXPECT_EQ(first["nextOffset"], 63999);
  // 63999 + 2 (é) + 1 (!) = 64002.
  EXPECT_EQ(log("offset=63999").second, log_answer("\u00e9!", 64002, 64002));
  // A log that ends inside a character (a run still writing) still ends.
  testkit::write_file(config::index_log("api"), "ab\xC3");
  // The chunk stops before the dangling lead byte: nextOffset 2 while size is 3, in case the rest
  // of the character arrives.
  EXPECT_EQ(log("").second, log_answer("ab", 2, 3));
  // Read again with nothing more written, the lone byte becomes U+FFFD and the reader reaches the
  // size, so it never stalls at 2.
  EXPECT_EQ(log("offset=2").second, log_answer("\ufffd", 3, 3));
}

TEST_F(LogAndSourceTest, ALogThatIsNoRegularFileReadsAsNoLog) {
  // mkfifo needs the log's directory to exist.
  fs::create_directories(config::index_log("api").parent_path());
  ASSERT_EQ(::mkfifo(config::index_log("api").c_str(), 0600), 0);
  // A FIFO in the log's place gets the same answer as a missing log.
  EXPECT_EQ(log("").second, log_answer("", 0, 0));
}

TEST_F(LogAndSourceTest, PathsThatLeaveTheTreeOrNameNoFileAreRefused) {
  testkit::write_file(dir_ / "tree/src/a.py", "x\n");
  testkit::write_file(dir_ / "outside/secret", "s\n");
  fs::create_directories(dir_ / "outside/dir");
  testkit::write_file(dir_ / "outside/dir/f", "f\n");
  fs::create_symlink(dir_ / "outside/dir", dir_ / "tree/out");
  fs::create_symlink(dir_ / "outside/secret", dir_ / "tree/secret-link");
  fs::create_symlink(dir_ / "tree/src/a.py", dir_ / "tree/inside-link");
  // From tree/src, ../../outside/secret climbs to dir_/outside/secret, so a relative link out of
  // the tree is refused like an absolute one.
  fs::create_symlink("../../outside/secret", dir_ / "tree/src/relative-link");
  // A tracked path that is not a regular file; checked at the end of this test.
  ASSERT_EQ(::mkfifo((dir_ / "tree/pipe").c_str(), 0600), 0);

  struct Case {
    std::string query;
    int status;
    std::string error;
  };
  // Malformed paths and escapes are 400; well-formed paths naming no regular file (directories,
  // "a..b", which is one name and not a parent step) are 404. The path is checked before
  // start/end, so "/etc/hosts&start=x" reports the path.
  const Case cases[] = {
      {"", 400, "invalid path ''"},
      {"p=/etc/hosts", 400, "invalid path '/etc/hosts'"},
      {"p=src/../x", 400, "invalid path 'src/../x'"},
      {"p=..", 400, "invalid path '..'"},
      {"p=src/..", 400, "invalid path 'src/..'"},
      {"p=src/a.py%00x", 400, "query parameter 'p' holds a NUL character"},
      {"p=out/f", 400, "path escapes repo root: out/f"},
      {"p=secret-link", 400, "path escapes repo root: secret-link"},
      {"p=src/relative-link", 400, "path escapes repo root: src/relative-link"},
      {"p=.", 404, "no such file: ."},
      {"p=src", 404, "no such file: src"},
      {"p=src/", 404, "no such file: src/"},
      {"p=a..b", 404, "no such file: a..b"},
      {"p=/etc/hosts&start=x", 400, "invalid path '/etc/hosts'"},
      {"p=src/a.py&start=x", 400, "start/end must be integers"},
      {"p=src/a.py&end=1.5", 400, "start/end must be integers"},
  };
  for (const auto& c : cases) {
    auto [status, payload] = file(c.query);
    EXPECT_EQ(status, c.status) << c.query;
    EXPECT_EQ(payload, (Json{{"error", c.error}})) << c.query;
  }
  // A link that stays inside the tree is followed to its target.
  EXPECT_EQ(file("p=inside-link").second["lines"], Json{"x"});
  // "./" and doubled slashes are normalised rather than refused.
  EXPECT_EQ(file("p=./src//a.py").second["lines"], Json{"x"});
  // A tracked FIFO holds no bytes the index read: nothing is opened.
  const Json pipe = file("p=pipe").second;
  EXPECT_EQ(pipe["lines"], Json::array()) << pipe;
  EXPECT_EQ(pipe["unavailable"], true) << pipe;
}

TEST_F(LogAndSourceTest, OnlyFilesTheIndexHoldsAreShown) {
  // Tracked (also out of scope or unsupported), or with rows in the vector
  // table; everything else in the tree is as missing as a missing file.
  tracked_ = {"src/a.py", "node_modules/x.js", "notes.bin", "cfg.py"};
  for (const char* name : {"src/a.py", "node_modules/x.js", "notes.bin", "draft.py", ".git/config",
                           ".git/index", "prod.env", "build/out.py", "untracked.py"}) {
    testkit::write_file(dir_ / "tree" / name, "content\n");
  }
  // draft.py is untracked but has vector rows, which is enough to be shown.
  write_vector_rows("api", {"draft.py"}, dir_ / "tree");
  // A tracked link is resolved: what it points at must be held itself.
  fs::create_symlink(".git/config", dir_ / "tree/cfg.py");
  // to-a.py is untracked, but its target src/a.py is held, so it is shown.
  fs::create_symlink("src/a.py", dir_ / "tree/to-a.py");

  for (std::string held : {"src/a.py", "node_modules/x.js", "notes.bin", "draft.py", "to-a.py"}) {
    auto [status, answer] = file("p=" + held);
    EXPECT_EQ(status, 200) << held;
    EXPECT_EQ(answer["lines"], Json{"content"}) << held;
  }
  for (std::string hidden :
       {".git/config", ".git/index", "prod.env", "build/out.py", "untracked.py", "cfg.py"}) {
    EXPECT_EQ(file("p=" + hidden), (HandlerResult{404, {{"error", "no such file: " + hidden}}}))
        << hidden;
  }

  // Without a published snapshot and a vector table nothing is shown.
  fs::remove_all(config::index_dir("api"));
  fs::remove_all(config::lancedb_table("api"));
  // get, not file(): file() would publish a snapshot again.
  EXPECT_EQ(get("/api/repos/api/file", "p=src/a.py").first, 404);
}

// The view shows the bytes the index read, never what the tree holds now
// instead; without a commit that holds them it shows nothing, and says why.
TEST_F(LogAndSourceTest, AFileChangedSinceTheRunShowsNoOtherBytes) {
  testkit::write_file(dir_ / "tree/a.txt", "as indexed\n");
  testkit::write_file(dir_ / "outside", "root:x:0:0\n");
  // The snapshot records "as indexed" for a.txt.
  publish_tracked("api", tracked_, dir_ / "tree");
  fs::remove(dir_ / "tree/a.txt");
  // A hard link keeps a.txt a regular file inside the tree, unlike the refused symlinks, yet its
  // bytes now differ from the snapshot.
  fs::create_hard_link(dir_ / "outside", dir_ / "tree/a.txt");
  // get, not file(): republishing would record the swapped bytes as indexed.
  const Json swapped = get("/api/repos/api/file", "p=a.txt").second;
  EXPECT_EQ(swapped["lines"], Json::array()) << swapped;
  EXPECT_EQ(swapped["unavailable"], true) << swapped;
  EXPECT_EQ(swapped["note"],
            "a.txt changed since the snapshot was taken, and git holds no copy of the bytes the "
            "snapshot read — index again to see it");
}

TEST_F(LogAndSourceTest, LinesAreSelectedFromStartToEndAndEchoedUnclamped) {
  testkit::write_file(dir_ / "tree/a.txt", numbered_lines(500));
  struct Case {
    std::string query;
    std::int64_t start, end;
    size_t count;
    std::string first_line;
  };
  const Case cases[] = {
      {"", 1, 201, 201, "line 1"},
      {"start=450", 450, 650, 51, "line 450"},
      {"start=0&end=2", 0, 2, 2, "line 1"},
      {"start=-3&end=1", -3, 1, 1, "line 1"},
      {"start=5&end=0", 5, 0, 0, ""},
      {"start=10&end=5", 10, 5, 0, ""},
      {"start=501", 501, 701, 0, ""},
      {"start=+7&end= 7 ", 7, 7, 1, "line 7"},
      {"start=9223372036854775807", std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::max(), 0, ""},
      {"start=-9223372036854775808&end=-9223372036854775808",
       std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(), 0, ""},
  };
  for (const auto& c : cases) {
    auto [status, answer] = file("p=a.txt&" + c.query);
    ASSERT_EQ(status, 200) << c.query << answer;
    EXPECT_EQ(answer["path"], "a.txt");
    EXPECT_EQ(answer["start"], c.start) << c.query;
    EXPECT_EQ(answer["end"], c.end) << c.query;
    ASSERT_EQ(answer["lines"].size(), c.count) << c.query;
    if (c.count > 0) {
      EXPECT_EQ(answer["lines"][0], c.first_line) << c.query;
    }
    EXPECT_FALSE(answer.contains("truncated")) << c.query;
  }
}

TEST_F(LogAndSourceTest, LineEndsAndUndecodableBytes) {
  testkit::write_file(dir_ / "tree/crlf", "a\r\nb\rc\n\nd\xFF");
  testkit::write_file(dir_ / "tree/final", "a\r\nb\rc\n\nd\xFF\n");
  testkit::write_file(dir_ / "tree/empty", "");
  // "\r\n", a lone "\r" and "\n" each end a line. "\n\n" makes an empty line. The trailing 0xFF
  // becomes U+FFFD.
  const Json lines = {"a", "b", "c", "", "d\ufffd"};
  EXPECT_EQ(file("p=crlf").second["lines"], lines);
  // A final line end adds no empty line, so both files give the same lines.
  EXPECT_EQ(file("p=final").second["lines"], lines);
  EXPECT_EQ(file("p=empty").second["lines"], Json::array());
  EXPECT_EQ(file("p=crlf&start=2").second["lines"], (Json{"b", "c", "", "d\ufffd"}));
  EXPECT_EQ(file("p=crlf&start=4").second["lines"], (Json{"", "d\ufffd"}));

  // A "\r\n" split between two reads of the file is one line end.
  testkit::write_file(dir_ / "tree/split", std::string(64 * 1024 - 1, 'a') + "\r\nb\n");
  EXPECT_EQ(file("p=split&start=2").second["lines"], Json{"b"});
  // Two lines: the a's and "b". Treating the split pair as two line ends would add an empty third
  // line.
  EXPECT_EQ(file("p=split").second["lines"].size(), 2u);
}

TEST_F(LogAndSourceTest, LongAnswersAreCutAndSaySo) {
  testkit::write_file(dir_ / "tree/many", numbered_lines(SOURCE_MAX_LINES + 10));
  // The 10 lines past the cap are cut. end is still echoed as asked, and truncated marks the cut.
  auto many = file("p=many&start=1&end=999999").second;
  EXPECT_EQ(many["lines"].size(), static_cast<size_t>(SOURCE_MAX_LINES));
  EXPECT_EQ(many["end"], 999999);
  EXPECT_EQ(many["truncated"], true);
  // Exactly as many lines as allowed is no cut.
  EXPECT_FALSE(file("p=many&start=11&end=999999").second.contains("truncated"));

  // One line longer than the line cap, cut on a character boundary.
  std::string wide;
  while (static_cast<std::int64_t>(wide.size()) < SOURCE_MAX_LINE_BYTES + 10) wide += "\u00e9";
  // The leading "a" puts every two-byte é at an odd offset, so the cut must respect character
  // starts rather than even byte counts.
  testkit::write_file(dir_ / "tree/wide", "a" + wide + "\nnext\n");
  auto cut = file("p=wide").second;
  const std::string first = cut["lines"][0];
  EXPECT_LE(static_cast<std::int64_t>(first.size()), SOURCE_MAX_LINE_BYTES);
  // No U+FFFD shows the cut never leaves half a character.
  EXPECT_EQ(first.find("\ufffd"), std::string::npos);
  EXPECT_EQ(cut["lines"][1], "next");
  // Cutting one line, not only the line count, sets truncated.
  EXPECT_EQ(cut["truncated"], true);
}

}  // namespace
}  // namespace dravik::dashboard
