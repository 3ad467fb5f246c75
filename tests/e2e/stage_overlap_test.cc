// The stages of an indexing run as DRAVIK_TIMING tells them: the zoekt stage
// runs beside the syntax and SCIP stages, and the laps cover the
// whole run around it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "dravik/base/process.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using dravik::testkit::ScratchDir;

// The absolute path of `program` on PATH.
fs::path on_path(const std::string& program) {
  std::istringstream dirs(std::getenv("PATH"));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) {
      return fs::path(dir) / program;
    }
  }
  return {};
}

struct Timeline {
  // Each lap's name, start and end, as offsets from the start of the run.
  struct Lap {
    std::string name;
    double start;
    double end;
  };
  std::vector<Lap> laps;
  std::optional<Lap> zoekt;  // the stage told as beside the laps

  const Lap* lap(const std::string& name) const {
    for (const Lap& l : laps) {
      if (l.name == name) return &l;
    }
    return nullptr;
  }
};

Timeline read_timeline(const std::string& err) {
  Timeline timeline;
  double at = 0;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string debug, kind, name, unit, from;
    double seconds = 0, offset = 0;
    words >> debug >> kind >> name >> seconds >> unit >> from >> offset;
    if (debug != "debug:") continue;
    if (kind == "stage") {
      timeline.laps.push_back({name, at, at + seconds});
      at += seconds;
    } else if (kind == "beside" && name == "zoekt") {
      timeline.zoekt = Timeline::Lap{name, offset, offset + seconds};
    }
  }
  return timeline;
}

// zoekt-git-index that starts the real one only once the run has told the
// end of its SCIP stage, the last before zoekt is joined: a run that waited
// for the zoekt stage before its other stages would never get there.
TEST(StageOverlapTest, ZoektRunsBesideTheOtherStagesAndTheLapsCoverTheRun) {
  ScratchDir dir;
  const fs::path real_zoekt = on_path("zoekt-git-index");
  ASSERT_FALSE(real_zoekt.empty()) << "zoekt-git-index is not on PATH";
  const fs::path repo = dir / "app";
  dravik::testkit::make_git_repo(repo, {{"a.py", "def f():\n    return 1\n"},
                                        {"b.go", "package b\n\nfunc G() int { return 2 }\n"}});
  const fs::path err = dir / "err.txt";
  dravik::testkit::write_program(dir / "bin", "zoekt-git-index",
                                 "for i in $(seq 600); do\n"
                                 "  grep -q '^debug: stage scip ' '" +
                                     err.string() + "' && exec '" + real_zoekt.string() +
                                     "' \"$@\"\n"
                                     "  sleep 0.05\n"
                                     "done\n"
                                     "echo 'the SCIP stage did not end while zoekt waited' >&2\n"
                                     "exit 1\n");

  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(err_fd, 0);
  dravik::process::SpawnOptions options;
  options.env = {{"DRAVIK_HOME", (dir / "data").string()},
                 {"DRAVIK_TIMING", "1"},
                 {"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")}};
  options.stderr_fd = err_fd;
  auto run = dravik::process::spawn({DRAVIK_BIN, "index", repo.string(), "--no-scip"}, options);
  ::close(err_fd);
  const std::optional<int> status = run.wait(std::chrono::seconds(120));
  const std::string told = dravik::testkit::read_file(err);
  ASSERT_EQ(status, 0) << told;

  const Timeline timeline = read_timeline(told);
  ASSERT_TRUE(timeline.zoekt) << told;
  const Timeline::Lap* syntax = timeline.lap("syntax");
  ASSERT_NE(syntax, nullptr) << told;
  // Lines carry milliseconds: allow for their rounding, summed over the laps.
  const double slack = 0.001 * static_cast<double>(timeline.laps.size());
  EXPECT_LE(timeline.zoekt->start, syntax->start + slack) << told;
  EXPECT_GE(timeline.zoekt->end, syntax->end - slack) << told;
  EXPECT_LE(timeline.zoekt->end, timeline.laps.back().end + slack) << told;
  // The laps reach to the removal of the run's scratch folder, the last
  // thing a run does (after the embedding that follows publication).
  EXPECT_EQ(timeline.laps.back().name, "scratch-removal") << told;

  bool shards = false;
  for (const auto& e : fs::directory_iterator(dir / "data/.zoekt")) {
    shards = shards || e.path().filename().string().rfind("app_v", 0) == 0;
  }
  EXPECT_TRUE(shards) << "the shards zoekt built beside the other stages were not installed";
}

}  // namespace
