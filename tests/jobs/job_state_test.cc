/*
 * Derives a job's reported state from a table of scenarios. Under a scratch root, each Case sets
 * up an optional launch record of a given age, an optional build or embedding lock, and an
 * optional child that has exited, is still running or crashed. It also sets the registry row's
 * stamp, indexed flag and status, and job_state reads all of it at a fixed now. The test builds
 * the expected JobState from the case: the state name, a pid, an exit code, and the log path taken
 * from the record or from the configured index log. Case names become test names, with every
 * non-alphanumeric character replaced by an underscore.
 */
#include "dravik/jobs/job_state.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>

#include "dravik/jobs/build_lock.h"
#include "dravik/jobs/launch_record.h"
#include "scratch.h"

namespace dravik::jobs {
namespace {

using testkit::ScratchDir;

namespace fs = std::filesystem;
using namespace std::chrono;

// A fixed now makes record and registry ages exact, independent of the wall clock.
const Timestamp kNow = sys_days{2025y / 3 / 1} + 12h;

// `embedding`: only the embedding lock is held (the run has published).
enum class Lock { free, held, held_without_pid, embedding };
// How the launched child ends; job_state receives it as a process handle.
enum class Launched { none, exited_zero, running, crashed };

struct Case {
  const char* name = "";
  Lock lock = Lock::free;
  // Age of the launch record at kNow; no record when unset.
  std::optional<duration<double>> record_age{};
  // Age of the registry row's stamp at kNow.
  std::optional<duration<double>> registry_age{};
  bool indexed = false;
  std::optional<std::string> status{};
  Launched child = Launched::none;
  // Expected state; "" for none. Log: "record" or "config".
  std::string state{};
  // When set, the expected pid is the spawned child's. Otherwise it is this process's pid when a
  // lock is held, and none when there is no lock.
  bool pid_is_childs = false;
  // Expected exit code; it is set only for cases whose child has already ended.
  std::optional<int> exit_code{};
  std::string log = "record";
};

// clang-format off
const Case kCases[] = {
    {.name = "lock held beats a record naming another log", .lock = Lock::held,
     .record_age = 5s, .state = "running", .log = "config"},
    {.name = "lock held with an empty lock file", .lock = Lock::held_without_pid,
     .state = "running", .log = "config"},
    {.name = "record 119 s old, no handle", .record_age = 119s, .state = "starting"},
    {.name = "record 120 s old, no handle", .record_age = 120s, .state = "failed-at-startup"},
    {.name = "record from the future", .record_age = -30s, .state = "starting"},
    {.name = "record stamped at the registry time is not current", .record_age = 10s,
     .registry_age = 10s, .status = "indexing", .state = "abandoned"},
    {.name = "record older than the registry row, indexed", .record_age = 10s,
     .registry_age = 5s, .indexed = true, .status = "indexing", .state = ""},
    {.name = "child exited 0 before the lock", .record_age = 1s, .registry_age = 60s,
     .child = Launched::exited_zero, .state = "failed-at-startup", .pid_is_childs = true,
     .exit_code = 0},
    {.name = "new attempt wins over a failed row", .record_age = 1s, .registry_age = 60s,
     .status = "failed", .child = Launched::running, .state = "starting",
     .pid_is_childs = true},
    {.name = "child handle ignored when the record is stale", .record_age = 60s,
     .registry_age = 1s, .status = "failed", .child = Launched::exited_zero, .state = ""},
    {.name = "no record, row left at indexing", .status = "indexing", .state = "abandoned",
     .log = "config"},
    {.name = "published, embedding", .lock = Lock::embedding, .indexed = true,
     .status = "indexed", .state = "embedding", .log = "config"},
    {.name = "a new launch starts while an earlier run embeds", .lock = Lock::embedding,
     .record_age = 1s, .registry_age = 60s, .indexed = true, .status = "indexed",
     .child = Launched::running, .state = "starting", .pid_is_childs = true},
    {.name = "row left at indexing by the launched run that crashed", .record_age = 10s,
     .registry_age = 5s, .status = "indexing", .child = Launched::crashed, .state = "abandoned",
     .pid_is_childs = true, .exit_code = -SIGSEGV},
    {.name = "no record, indexed", .indexed = true, .status = "indexing", .state = ""},
    {.name = "no record, failed row", .status = "failed", .state = ""},
    {.name = "no record, no row", .state = ""},
};
// clang-format on

class JobStateTable : public testing::TestWithParam<Case> {};

TEST_P(JobStateTable, Derives) {
  const Case& c = GetParam();
  ScratchDir root;
  const std::string record_log = (root.path() / "launched.log").string();
  if (c.record_age) {
    // Ages are rounded to microseconds. A negative age puts started_at after now, giving a record
    // from the future.
    const auto started_at = kNow - round<microseconds>(*c.record_age);
    const fs::path path = config::index_launchfile("api", root.path());
    fs::create_directories(path.parent_path());
    // The record is written in the real launch-record format and names a log in the scratch root,
    // so "record" cases expect that path.
    std::ofstream(path) << detail::format_launch_record({started_at, record_log});
  }
  std::optional<BuildLock> lock;
  if (c.lock == Lock::embedding) {
    // The embedding lock alone stands for a run that has already published.
    lock.emplace(embed_lock("api", root.path()));
  } else if (c.lock != Lock::free) {
    lock.emplace(build_lock("api", root.path()));
  }
  if (c.lock == Lock::held_without_pid) {
    // Emptying the file after taking the lock keeps the lock held but removes the pid, so the
    // expected state has none.
    fs::resize_file(config::index_lockfile("api", root.path()), 0);
  }
  std::optional<process::Child> child;
  if (c.child == Launched::exited_zero) {
    // true exits 0 and is reaped here, so job_state sees an exited child with code 0.
    child.emplace(process::spawn({"true"}));
    child->wait();
  } else if (c.child == Launched::running) {
    child.emplace(process::spawn({"sleep", "30"}));
  } else if (c.child == Launched::crashed) {
    // The shell kills itself with SIGSEGV, and the case expects the negated signal number as its
    // exit code.
    child.emplace(process::spawn({"sh", "-c", "kill -SEGV $$"}));
    child->wait();
  }

  // child points into the optional, or is null when nothing was launched; the optional outlives
  // the job_state call.
  JobStateOptions options{.child = child ? &*child : nullptr, .root = root.path(), .now = kNow};
  // Without registry_age the option keeps its default.
  if (c.registry_age) options.registry_updated_at = kNow - round<microseconds>(*c.registry_age);
  const auto state = job_state("api", c.indexed, c.status, options);

  if (c.state.empty()) {
    EXPECT_EQ(state, std::nullopt);
  } else {
    std::optional<pid_t> pid;
    if (c.pid_is_childs) pid = child->pid();
    // A held build lock expects this process's pid. An embedding lock expects it only when no
    // child pid is expected, so a running launch's pid takes precedence over the earlier embedding
    // run.
    if (c.lock == Lock::held || (c.lock == Lock::embedding && !c.pid_is_childs)) pid = getpid();
    const std::string log =
        c.log == "record" ? record_log : config::index_log("api", root.path()).string();
    EXPECT_EQ(state, (JobState{c.state, pid, c.exit_code, log}));
  }
  // The sleeper is killed and reaped so that no process outlives the case.
  if (c.child == Launched::running) {
    child->send_signal(SIGKILL);
    child->wait();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, JobStateTable, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) {
    // The cast to unsigned char keeps isalnum defined for bytes above 127. For example, "record
    // 119 s old, no handle" becomes "record_119_s_old__no_handle".
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
});

}  // namespace
}  // namespace dravik::jobs
