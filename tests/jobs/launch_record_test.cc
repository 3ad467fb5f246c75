/*
 * Tests the launch record, a small JSON file per slug that says when a launch started and which
 * log it writes. format_launch_record is checked byte for byte, for timestamps with and without
 * microseconds and for escaping that keeps the output pure ASCII. write_launch_record is checked
 * for file mode and round trip, and for rejecting a bad log path with ValueError without touching
 * the existing record. Reading accepts extra keys, other offsets and a Z suffix, but malformed
 * content gives no record. Concurrent writers and a failed rename must leave exactly one entry,
 * and clear_job_files removes one slug's record and log but keeps its lock.
 */
#include "dravik/jobs/launch_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "dravik/base/error.h"
#include "scratch.h"

namespace dravik::jobs {
namespace {

using testkit::ScratchDir;

namespace fs = std::filesystem;
using namespace std::chrono;

// A whole-second instant, so the formatted time has no fractional part and parsing it back gives
// the exact value.
const Timestamp kWholeSecond = sys_days{2025y / 3 / 1} + 9h + 30min + 5s;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  // Collects entry names in directory order; the tests compare only single-entry directories, so
  // the order does not matter.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

TEST(LaunchRecord, ExactBytes) {
  EXPECT_EQ(
      detail::format_launch_record({kWholeSecond, "/data/jobs/caf\u00e9 \u2615 \U0001F600.log"}),
      R"({"started_at": "2025-03-01T09:30:05+00:00", "log": )"
      R"("/data/jobs/caf\u00e9 \u2615 \ud83d\ude00.log"})");
  // Fractional seconds appear as six digits when they are non-zero. Backslash, quote and tab are
  // escaped, while the slash is not.
  EXPECT_EQ(detail::format_launch_record({kWholeSecond + 123456us, "C:\\x \"q\"/\t"}),
            R"({"started_at": "2025-03-01T09:30:05.123456+00:00", "log": "C:\\x \"q\"/\t"})");
}

TEST(LaunchRecord, WriteThenReadBack) {
  ScratchDir root;
  const fs::path log = root.path() / "jobs" / "\u00fcber \u65e5\u672c.log";
  // Flooring to microseconds matches the record's resolution, so the bounds still hold if the
  // stored time is truncated.
  const auto before = floor<microseconds>(system_clock::now());
  write_launch_record("api", log, root.path());

  const fs::path path = config::index_launchfile("api", root.path());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The record is created readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Because non-ASCII path characters are escaped, every byte of the file stays below 0x80.
  for (unsigned char c : read_all(path)) EXPECT_LT(c, 0x80) << "record is not pure ASCII";

  const auto record = read_launch_record("api", root.path());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->log, log.string());
  EXPECT_GE(record->started_at, before);
  EXPECT_LE(record->started_at, floor<microseconds>(system_clock::now()));

  // The rejected write leaves the earlier record in place, as the next check shows.
  EXPECT_THROW(write_launch_record("api", "bad-\xff.log", root.path()), ValueError);
  EXPECT_EQ(read_launch_record("api", root.path())->log, log.string());
}

TEST(LaunchRecord, WholeSecondReadsBackToTheSameInstant) {
  ScratchDir root;
  const fs::path path = config::index_launchfile("api", root.path());
  write_file(path, detail::format_launch_record({kWholeSecond, "x.log"}));
  // A whole-second stamp reads back equal, with no fractional drift.
  EXPECT_EQ(read_launch_record("api", root.path()), (LaunchRecord{kWholeSecond, "x.log"}));
}

TEST(LaunchRecord, ReadTolerance) {
  const struct {
    const char* content;
    bool readable;
  } cases[] = {
      {"", false},
      {"null", false},
      {"[]", false},
      {"{", false},
      {"\xff{}", false},
      {R"({"started_at": "2025-03-01T09:30:05+00:00"})", false},
      {R"({"log": "x.log"})", false},
      {R"({"started_at": 1740821405, "log": "x.log"})", false},
      {R"({"started_at": "yesterday", "log": "x.log"})", false},
      {R"({"started_at": "2025-03-01T09:30:05", "log": "x.log"})", false},
      {R"({"started_at": "2025-03-01T09:30:05+00:00", "log": 7})", false},
      {R"({"log": "x.log", "pid": 12, "started_at": "2025-03-01T09:30:05+00:00"})", true},
      {R"({"started_at": "2025-03-01T10:30:05+01:00", "log": "x.log"})", true},
      {R"({"started_at": "2025-03-01T09:30:05Z", "log": "x.log"})", true},
  };
  ScratchDir root;
  // A missing file reads as no record rather than an error.
  EXPECT_EQ(read_launch_record("api", root.path()), std::nullopt) << "no file";
  for (const auto& c : cases) {
    write_file(config::index_launchfile("api", root.path()), c.content);
    const auto record = read_launch_record("api", root.path());
    // Every readable case must decode to the same instant and "x.log". So +01:00 one hour later
    // and Z both normalise to UTC, and key order and extra keys do not matter. A time without an
    // offset, a numeric time or a non-string log is rejected.
    if (c.readable) {
      EXPECT_EQ(record, (LaunchRecord{kWholeSecond, "x.log"})) << c.content;
    } else {
      EXPECT_EQ(record, std::nullopt) << c.content;
    }
  }
}

TEST(LaunchRecord, ConcurrentWritersLeaveOneCompleteRecord) {
  ScratchDir root;
  std::vector<std::thread> writers;
  // Eight threads each write 25 records. The final record must be one complete write, from
  // whichever writer came last.
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&root, w] {
      for (int i = 0; i < 25; ++i) {
        write_launch_record("api", "writer-" + std::to_string(w) + ".log", root.path());
      }
    });
  }
  for (auto& writer : writers) writer.join();

  const auto record = read_launch_record("api", root.path());
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->log.starts_with("writer-")) << record->log;
  // Only the record itself remains, so no writer's temporary file survived.
  EXPECT_EQ(names_in(config::index_launchfile("api", root.path()).parent_path()),
            std::vector<std::string>{"api.launch.json"});
}

TEST(LaunchRecord, FailedRenameLeavesNoTemporaryFile) {
  ScratchDir root;
  const fs::path path = config::index_launchfile("api", root.path());
  // A file inside the record's path makes it a non-empty directory, so moving the new record into
  // place fails with OsError.
  write_file(path / "occupant", "");  // a non-empty directory where the record goes
  EXPECT_THROW(write_launch_record("api", "x.log", root.path()), OsError);
  // The failed write removed its temporary file; only the blocking directory is left.
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"api.launch.json"});
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(ClearJobFiles, RemovesRecordAndLogButKeepsTheLock) {
  ScratchDir root;
  // Clearing when nothing exists does not throw.
  EXPECT_NO_THROW(clear_job_files("api", root.path()));

  write_launch_record("api", "x.log", root.path());
  write_file(config::index_log("api", root.path()), "log");
  write_file(config::index_lockfile("api", root.path()), "123");
  write_launch_record("web", "y.log", root.path());
  clear_job_files("api", root.path());

  EXPECT_FALSE(fs::exists(config::index_launchfile("api", root.path())));
  EXPECT_FALSE(fs::exists(config::index_log("api", root.path())));
  // The lock file survives clearing, and another slug's record is untouched.
  EXPECT_TRUE(fs::exists(config::index_lockfile("api", root.path())));
  EXPECT_TRUE(fs::exists(config::index_launchfile("web", root.path())));
}

}  // namespace
}  // namespace dravik::jobs
