/*
 * Exercises the per-slug build lock across processes and threads. Holder spawns the lock_holder
 * helper with pipes on its stdin and stdout: its first line tells whether the child took the lock,
 * closing its stdin makes it release and exit, and SIGKILL stands in for a crash. The tests check
 * several things. The lock file records the holder's pid, and lock_state reports holder and pid
 * without taking the lock. A second guard in the same process is refused, and a released or killed
 * lock leaves its file behind. Spawned programs do not inherit the lock, and build_lock_for_run
 * waits only while the publication lock is held as well. read_pid parsing is covered as a table.
 */
#include "dravik/jobs/build_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#include "expect_error.h"
#include "scratch.h"

// Passed to posix_spawn so that the children get this process's environment.
extern char** environ;

namespace dravik::jobs {
namespace {

using testkit::ScratchDir;

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, used here to compare the lock file's content with a pid.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Another process running lock_holder, connected through its stdin/stdout.
class Holder {
 public:
  Holder(const fs::path& root, const std::string& slug) {
    int to_child[2], from_child[2];
    // O_CLOEXEC keeps the original pipe ends out of the child. Only the dup2 copies on descriptors
    // 0 and 1 survive the exec, because dup2 clears the close-on-exec flag.
    EXPECT_EQ(pipe2(to_child, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(from_child, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The strings stay alive as locals until posix_spawn returns, since argv points into their
    // buffers.
    std::string program = LOCK_HOLDER, root_arg = root.string(), slug_arg = slug;
    char* argv[] = {program.data(), root_arg.data(), slug_arg.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends. Otherwise closing stdin_ would never give the child end
    // of file, and reads on stdout_ would never see end of file either.
    close(to_child[0]);
    close(from_child[1]);
    stdin_ = to_child[1];
    stdout_ = from_child[0];
  }
  ~Holder() {
    // release already closed stdin and set it to -1, so the descriptor is not closed twice.
    if (stdin_ >= 0) close(stdin_);
    close(stdout_);
    // Reaps the child unless release or kill_and_wait already did. Because stdin was closed just
    // before, a child that holds the lock sees end of file and exits, so this wait returns.
    if (pid_ > 0) wait();
  }

  pid_t pid() const { return pid_; }

  // The first line the holder prints: "locked" or "held".
  std::string first_line() {
    std::string line;
    char c;
    while (read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Closes the holder's stdin, which makes a holding child release and exit.
  int release() {
    // Returns the raw waitpid status: a clean exit compares equal to 0, and WEXITSTATUS extracts
    // the exit code.
    close(stdin_);
    stdin_ = -1;
    return wait();
  }
  int kill_and_wait() {
    kill(pid_, SIGKILL);
    return wait();
  }

 private:
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // Resetting pid_ marks the child as reaped, so the destructor does not wait for it again.
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

TEST(BuildLock, AnotherProcessHoldingTheLockRefusesAtOnce) {
  ScratchDir root;
  Holder holder(root.path(), "api");
  // ASSERT rather than EXPECT, because every later check assumes the child really holds the lock.
  ASSERT_EQ(holder.first_line(), "locked");

  // The lock file holds the holder's pid as decimal text with no newline.
  EXPECT_EQ(read_all(config::index_lockfile("api", root.path())), std::to_string(holder.pid()));
  EXPECT_EQ(lock_state("api", root.path()), (LockProbe{true, holder.pid()}));
  // The nested cause is an OsError carrying EWOULDBLOCK, so the attempt fails at once instead of
  // blocking.
  testkit::expect_error<BuildLockHeld>(
      [&] { const auto lock = build_lock("api", root.path()); },
      [](const BuildLockHeld& e) {
        EXPECT_STREQ(e.what(), "another index is already running for 'api'");
        testkit::expect_error<OsError>(
            [&] { std::rethrow_if_nested(e); },
            [](const OsError& cause) { EXPECT_EQ(cause.code(), EWOULDBLOCK); });
      });
  // Other slugs are independent.
  EXPECT_NO_THROW({ const auto other = build_lock("web", root.path()); });

  // Status 0 means the child saw end of file, left its loop and exited with code 0.
  EXPECT_EQ(holder.release(), 0);
  EXPECT_EQ(lock_state("api", root.path()), LockProbe{});
  EXPECT_NO_THROW({ const auto lock = build_lock("api", root.path()); });
}

TEST(BuildLock, HeldHereRefusesAnotherProcess) {
  ScratchDir root;
  const auto lock = build_lock("api", root.path());
  Holder holder(root.path(), "api");
  EXPECT_EQ(holder.first_line(), "held");
  // Exit code 3 is the helper's answer when build_lock throws BuildLockHeld.
  EXPECT_EQ(WEXITSTATUS(holder.release()), 3);
}

TEST(BuildLock, KilledHolderReleasesAndTheFileStays) {
  ScratchDir root;
  Holder holder(root.path(), "api");
  ASSERT_EQ(holder.first_line(), "locked");
  // SIGKILL lets no cleanup code run. The lock must still come free, and the file naming the dead
  // pid stays.
  holder.kill_and_wait();

  EXPECT_EQ(lock_state("api", root.path()), LockProbe{});
  EXPECT_TRUE(fs::exists(config::index_lockfile("api", root.path())));
  const auto lock = build_lock("api", root.path());
  // Taking the lock rewrites the file with the new holder's pid.
  EXPECT_EQ(read_all(config::index_lockfile("api", root.path())), std::to_string(getpid()));
}

TEST(BuildLock, SecondGuardInTheSameProcessIsRefused) {
  ScratchDir root;
  {
    const auto lock = build_lock("api", root.path());
    // The same process is refused a second guard on the same slug.
    EXPECT_THROW({ const auto nested = build_lock("api", root.path()); }, BuildLockHeld);
    // Probing opened and closed another descriptor: the guard still holds.
    EXPECT_EQ(lock_state("api", root.path()), (LockProbe{true, getpid()}));
    EXPECT_THROW({ const auto nested = build_lock("api", root.path()); }, BuildLockHeld);
  }
  // Leaving the scope destroys the guard and frees the lock.
  EXPECT_EQ(lock_state("api", root.path()), LockProbe{});
  // Released, not removed: the last holder's pid stays behind.
  EXPECT_EQ(read_all(config::index_lockfile("api", root.path())), std::to_string(getpid()));
}

// A run refused the build lock waits while the SCIP follower publishes
// (it holds the publication lock too) and takes the lock once the follower
// lets go; held by another run alone, the lock is refused at once.
TEST(BuildLock, ARunWaitsOutTheFollowersPublicationButNotAnotherRun) {
  ScratchDir root;
  {
    const auto run = build_lock("api", root.path());
    bool waited = false;
    // With only a build lock held, the run is refused without calling its wait callback.
    EXPECT_THROW(
        { const auto refused = build_lock_for_run("api", root.path(), [&] { waited = true; }); },
        BuildLockHeld);
    EXPECT_FALSE(waited);
  }
  // Holding both the publication lock and the build lock is the case in which build_lock_for_run
  // waits.
  std::optional<BuildLock> publication(scip_publish_lock("api", root.path()));
  std::optional<BuildLock> build(build_lock("api", root.path()));
  std::promise<void> waiting;
  // The task blocks inside build_lock_for_run. Its callback fulfils the promise, so the main
  // thread knows the wait has begun before it releases anything.
  std::future<bool> taken = std::async(std::launch::async, [&] {
    const auto lock = build_lock_for_run("api", root.path(), [&] { waiting.set_value(); });
    // held is read while the task's own guard is alive, so true means that this run got the lock.
    return lock_state("api", root.path()).held;
  });
  waiting.get_future().wait();
  // Both locks are dropped; the waiting run then takes the build lock and reports it held.
  build.reset();
  publication.reset();
  EXPECT_TRUE(taken.get());
}

// The probe-tolerant try: a lock held for good is refused, a free one taken.
TEST(BuildLock, LockUnlessHeld) {
  ScratchDir root;
  const auto take = [&] { return scip_lock("api", root.path()); };
  // lock_unless_held gives an empty optional when the take function finds the lock held, rather
  // than throwing.
  std::optional<BuildLock> held = lock_unless_held(take);
  ASSERT_TRUE(held.has_value());
  // A second try in the same process is refused while held is alive.
  EXPECT_FALSE(lock_unless_held(take).has_value());
  held.reset();
  EXPECT_TRUE(lock_unless_held(take).has_value());
}

TEST(BuildLock, ErrorInsideTheGuardedBlockReleases) {
  ScratchDir root;
  try {
    // Stack unwinding destroys the guard on the way to the catch block, so the lock comes free.
    const auto lock = build_lock("api", root.path());
    throw std::runtime_error("stage failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(lock_state("api", root.path()).held);
}

TEST(BuildLock, ProgramsStartedByTheHolderDoNotInheritTheLock) {
  ScratchDir root;
  pid_t sleeper = -1;
  {
    const auto lock = build_lock("api", root.path());
    char program[] = "sleep", seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    // sleep is started while the lock is held and still runs after the guard is gone. lock_state
    // must then see the lock free, which shows the child did not inherit the locked descriptor.
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
  }
  EXPECT_FALSE(lock_state("api", root.path()).held);
  // Stops and reaps the sleeper so that no process outlives the test.
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
}

TEST(BuildLock, ProbeOfAMissingLockCreatesNothing) {
  ScratchDir root;
  // Probing an unknown slug returns the default probe and does not create the lock file's
  // directory.
  EXPECT_EQ(lock_state("api", root.path()), LockProbe{});
  EXPECT_FALSE(fs::exists(config::index_lockfile("api", root.path()).parent_path()));
}

TEST(BuildLock, HeldLockWithUnreadablePidReportsNoPid) {
  ScratchDir root;
  const auto lock = build_lock("api", root.path());
  // Truncating the file keeps the lock held but leaves no pid to read.
  fs::resize_file(config::index_lockfile("api", root.path()), 0);
  EXPECT_EQ(lock_state("api", root.path()), (LockProbe{true, std::nullopt}));
}

TEST(BuildLock, ReadPid) {
  const struct {
    std::string content;
    std::optional<pid_t> pid;
  } cases[] = {
      {"4242", 4242},
      {" 17\n", 17},
      {"-5", -5},
      {"", std::nullopt},
      {"12ab", std::nullopt},
      {"abc", std::nullopt},
      {"\xff\xfe", std::nullopt},
      {"99999999999999", std::nullopt},
  };
  // Surrounding whitespace is tolerated and negative numbers pass through. Empty content, partly
  // numeric content, non-digits and a value too large for pid_t give no pid.
  ScratchDir dir;
  for (const auto& c : cases) {
    const fs::path path = dir.path() / "lock";
    // trunc rewrites the file for each case, so no bytes from an earlier, longer case remain.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(detail::read_pid(fd), c.pid) << c.content;
    close(fd);
  }
}

}  // namespace
}  // namespace dravik::jobs
