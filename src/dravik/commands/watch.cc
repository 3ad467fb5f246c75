// The watch command: keeps one repository's index fresh while it is edited
// and while HEAD moves (commit, checkout, reset, pull).
//
// A directory inside a work tree stands for the whole work tree. At start,
// an index that is missing, at another commit than HEAD, or older than an
// edit of a tracked file is brought up to date at once; then the observer's
// thread only notifies the debouncer, the main thread polls it every half
// second, and a run happens inside that poll, so runs never overlap.
// Each run's outcome is one line on standard output; on standard error,
// a line that only repeats what was said before, counts and commits aside,
// is left out (watch/repeat_filter.h), so the reports of the runs tell what
// is new.
// A directory outside any git work tree is refused with status 1, as
// `index` refuses it. SIGINT and SIGTERM end the command with status 0,
// saying so; a run under way is stopped through its cleanup (an interrupted
// run is not a failure). A watched directory that disappears (deleted or
// renamed) ends it with 1.
// The observer is stopped and joined on every way out.
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/base/interrupt.h"
#include "dravik/base/text.h"
#include "dravik/commands/commands.h"
#include "dravik/config/config.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/steps.h"
#include "dravik/foreman/work_tree.h"
#include "dravik/git/git.h"
#include "dravik/git/short_sha.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/server/index_status.h"
#include "dravik/watch/debouncer.h"
#include "dravik/watch/head_moves.h"
#include "dravik/watch/ignored_paths.h"
#include "dravik/watch/observer.h"
#include "dravik/watch/repeat_filter.h"

namespace dravik::commands {
namespace {

namespace fs = std::filesystem;

constexpr auto kPollInterval = std::chrono::milliseconds(500);
constexpr auto kStopCheckInterval = std::chrono::milliseconds(50);

bool stop_requested() { return interrupt_signal() != 0; }

// Sleeps for `interval` unless a stop is requested first; false then.
bool sleep_unless_stopped(std::chrono::milliseconds interval) {
  for (auto slept = std::chrono::milliseconds(0); slept < interval; slept += kStopCheckInterval) {
    if (stop_requested()) return false;
    std::this_thread::sleep_for(kStopCheckInterval);
  }
  return !stop_requested();
}

// Changes to files of the tree call for a run; directories on their own,
// ignored paths and anything under dravik's data root (which a run writes,
// when it lies inside the tree) do not. A move counts unless both of its
// ends are ignored, so an editor that saves by renaming a scratch file into
// place still triggers a run.
class WatchHandler : public watch::EventHandler {
 public:
  // Shares the debouncer, which must outlive the observer's thread.
  WatchHandler(fs::path root, fs::path data_root, std::shared_ptr<watch::Debouncer> debouncer)
      : root_(std::move(root)),
        data_root_(std::move(data_root)),
        debouncer_(std::move(debouncer)) {}

  void on_any_event(const watch::FileEvent& event) override {
    if (event.is_directory) return;
    if (ignored(event.src_path) && (!event.dest_path || ignored(*event.dest_path))) return;
    debouncer_->notify();
  }

 private:
  bool ignored(const fs::path& path) const {
    const fs::path in_data = path.lexically_relative(data_root_);
    if (!in_data.empty() && *in_data.begin() != "..") return true;
    return watch::should_ignore_path(path.lexically_relative(root_));
  }

  const fs::path root_;
  const fs::path data_root_;
  const std::shared_ptr<watch::Debouncer> debouncer_;
};

// Writes in the git directory call for a run when they move HEAD or the
// branch it names; the work tree's handler ignores the rest of .git/.
class HeadMoveHandler : public watch::EventHandler {
 public:
  HeadMoveHandler(std::shared_ptr<const watch::HeadRefs> refs,
                  std::shared_ptr<watch::Debouncer> debouncer)
      : refs_(std::move(refs)), debouncer_(std::move(debouncer)) {}

  void on_any_event(const watch::FileEvent& event) override {
    if (event.is_directory) return;
    if (refs_->moves_head(event.src_path) ||
        (event.dest_path && refs_->moves_head(*event.dest_path))) {
      debouncer_->notify();
    }
  }

 private:
  const std::shared_ptr<const watch::HeadRefs> refs_;
  const std::shared_ptr<watch::Debouncer> debouncer_;
};

// Sends the moves of `repo`'s HEAD to the debouncer. A directory that is no
// git work tree has none to watch.
void watch_head_moves(watch::Observer& observer, const fs::path& repo,
                      const std::shared_ptr<watch::Debouncer>& debouncer) {
  std::shared_ptr<const watch::HeadRefs> refs;
  try {
    refs = std::make_shared<const watch::HeadRefs>(git::git_dir(repo), git::common_dir(repo));
  } catch (const git::GitError&) {
    return;
  }
  for (const auto& watched : refs->directories()) {
    observer.schedule(std::make_shared<HeadMoveHandler>(refs, debouncer), watched.directory,
                      watched.recursive);
  }
}

std::string short_commit(const std::optional<std::string>& sha) {
  return sha ? git::short_sha(*sha) : "-";
}

// Why the published index of `slug` lags behind the work tree at `repo`, or
// nullopt when it does not (or git cannot tell: a run would fail anyway).
std::optional<std::string> lag_behind_work_tree(const fs::path& repo, const std::string& slug) {
  server::IndexStatus status;
  try {
    status = server::IndexStatusService(config::data_dir()).get_index_status(slug, repo);
  } catch (const std::exception&) {
  }
  if (!status.indexed || !status.snapshot) {
    try {
      git::head(repo);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    return "is not indexed yet";
  }
  // The status asked git for HEAD: without it, it is neither stale nor dirty.
  const server::SnapshotStatus& snapshot = *status.snapshot;
  if (snapshot.stale) {
    return "is indexed at " + short_commit(snapshot.commit) + " but HEAD is at " +
           short_commit(snapshot.head);
  }
  const std::size_t edited = snapshot.dirty_since_published;
  if (edited == 0) return std::nullopt;
  return "has " + foreman::tracked_files(edited, "edited", "edited") + " since its last run";
}

fs::path resolved_path(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal();
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : resolved;
}

std::string visible_path(const fs::path& path) { return text::quoted(path.string()); }

// The local time of day, "HH:MM:SS", that starts a run's outcome line.
std::string time_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Standard error through a RepeatFilter while it lives. Each run is told by
// its one "[watch] " line; beside it, the command's own "[watch] " lines,
// the progress of a run's stage that runs long, of the embedding and what a
// Ctrl-C left live are always said, warnings and the summary's lines of
// files that did not parse or of a text index not rebuilt once by topic,
// and the runs' notes and the rest of their summaries never: `dravik
// status` tells them. The SCIP run that follows in the background is told
// by the run's line ("SCIP follows"), not by its ticks.
const std::vector<watch::LineRule>& watch_line_rules() {
  using enum watch::LinePolicy;
  static const std::vector<watch::LineRule> rules = {
      {"[watch] ", always},
      {"now: ", always},
      {"semantic embedding: ", always},
      {"note: interrupted — ", always},
      {"summary: partial parses: ", once},
      {"summary: failed parses: ", once},
      {"summary: text search: not rebuilt", once},
      {"summary: ", never},
      {"note: ", never},
      {"semantic: ", never},
  };
  return rules;
}

class QuietRepeats {
 public:
  QuietRepeats()
      : filter_(std::cerr.rdbuf(), watch_line_rules()), original_(std::cerr.rdbuf(&filter_)) {}
  QuietRepeats(const QuietRepeats&) = delete;
  QuietRepeats& operator=(const QuietRepeats&) = delete;
  ~QuietRepeats() { std::cerr.rdbuf(original_); }

 private:
  watch::RepeatFilter filter_;
  std::streambuf* const original_;
};

// What follows the snapshots this command published, each on a thread of
// its own beside the next runs: the SCIP data, then the embedding. Of those
// threads, one brings the SCIP data and one embeds, each following the
// newest snapshot, and the others hand theirs to them and go on at once
// (foreman/scip_follow.h, foreman/embedding.h). Used from the main thread; wait() (and the
// destructor) waits for the threads, which a stop request ends at their next
// slice while the command's InterruptScope lives.
class BackgroundEmbeddings {
 public:
  BackgroundEmbeddings() = default;
  BackgroundEmbeddings(const BackgroundEmbeddings&) = delete;
  BackgroundEmbeddings& operator=(const BackgroundEmbeddings&) = delete;
  ~BackgroundEmbeddings() { wait(); }

  void wait() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    done_.clear();
  }

  void start(std::optional<foreman::ScipFollow> scip,
             std::unique_ptr<foreman::Embedding> embedding) {
    forget_finished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.emplace_back([scip = std::move(scip), embedding = std::move(embedding), done] {
      try {
        if (scip) {
          const std::optional<std::string> followed = foreman::follow_scip(*scip);
          if (embedding) embedding->follow_republished(followed);
        }
      } catch (const Interrupted&) {
        *done = true;
        return;  // the command is ending; the SCIP run said what stays live
      } catch (const std::exception& e) {
        std::cerr << "[watch] SCIP run failed: " << e.what() << std::endl;
      }
      try {
        if (embedding) foreman::embed_newest(*embedding, {.progress_in_place = false});
      } catch (const Interrupted&) {
        // The command is ending; the embedding said what it kept.
      } catch (const std::exception& e) {
        std::cerr << "[watch] embedding failed: " << e.what() << std::endl;
      }
      *done = true;
    });
    done_.push_back(std::move(done));
  }

 private:
  void forget_finished() {
    for (std::size_t i = 0; i < threads_.size();) {
      if (*done_[i]) {
        threads_[i].join();
        threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(i));
        done_.erase(done_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }

  std::vector<std::thread> threads_;
  std::vector<std::shared_ptr<std::atomic<bool>>> done_;
};

// One run, announced by `announcement` when given; its outcome is one line
// "[watch] <time> <slug> reindexed at <commit> in <s>s[ — embedding
// follows]", and its embedding goes on beside the next runs. A run refused
// because another holds the lock is tried again after the next quiet period
// (`retry` notifies the debouncer); the wait is told once, not at every try.
class Reindexer {
 public:
  Reindexer(fs::path repo_path, std::string slug, foreman::IndexOptions options)
      : repo_path_(std::move(repo_path)), slug_(std::move(slug)), options_(std::move(options)) {}

  // Waits for the embeddings under way (a stop request ends them).
  void wait_for_embeddings() { embeddings_.wait(); }

  void run(const std::optional<std::string>& announcement, const std::function<void()>& retry) {
    if (announcement && !waiting_) std::cout << *announcement << std::endl;
    const auto started = std::chrono::steady_clock::now();
    try {
      foreman::Publication published = foreman::publish_snapshot(repo_path_, options_);
      waiting_ = false;
      if (stop_requested()) return;  // the command is ending: no result line
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      foreman::print_run_summary(published, false, published.embedding != nullptr);
      std::cout << "[watch] " << time_of_day() << " " << slug_ << " reindexed at "
                << git::short_sha(published.commit) << " in "
                << text::float_repr(std::round(took.count() * 10) / 10) << "s"
                << (published.scip ? " — SCIP follows" : "")
                << (published.embedding ? " — embedding follows" : "") << std::endl;
      if (published.scip || published.embedding) {
        embeddings_.start(std::move(published.scip), std::move(published.embedding));
      }
    } catch (const Interrupted&) {
      return;  // the command is ending; the run put its row back
    } catch (const jobs::BuildLockHeld& e) {
      if (!waiting_) {
        std::cerr << "[watch] reindex waits: " << e.what()
                  << "; it runs once that one has published" << std::endl;
      }
      waiting_ = true;
      retry();
    } catch (const std::exception& e) {
      waiting_ = false;
      if (stop_requested()) return;
      std::cerr << "[watch] " << time_of_day() << " " << slug_ << " reindex failed: " << e.what()
                << std::endl;
    }
  }

 private:
  const fs::path repo_path_;
  const std::string slug_;
  const foreman::IndexOptions options_;
  bool waiting_ = false;  // the last try was refused by another run's lock
  BackgroundEmbeddings embeddings_;
};

// The identity of a directory, to notice it being deleted or renamed.
std::optional<std::pair<dev_t, ino_t>> directory_identity(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return std::make_pair(info.st_dev, info.st_ino);
}

}  // namespace

int cmd_watch(const Options& args) {
  std::unique_ptr<watch::Observer> observer;
  try {
    observer = std::make_unique<watch::Observer>();
  } catch (const watch::WatcherUnavailable& e) {
    std::cerr << "error: the file-system watcher is required for `dravik watch` (" << e.what()
              << ") — enable inotify in the kernel or raise fs.inotify.max_user_instances\n";
    return 1;
  }

  const fs::path given = resolved_path(args.path);
  const fs::path repo_path = foreman::work_tree_root(given);
  std::string slug;
  try {
    slug = config::repo_slug(args.slug && !args.slug->empty() ? *args.slug
                                                              : repo_path.filename().string());
  } catch (const ValueError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }

  // The default data root and the persisted semantic prefixes.
  const foreman::IndexOptions options{.slug = slug,
                                      .root = std::nullopt,
                                      .scheme = args.scheme,
                                      .semantic_include = std::nullopt,
                                      .language = args.language,
                                      .scip = args.scip,
                                      .semantic = args.semantic,
                                      .watch = true};
  watch::Debouncer* self = nullptr;
  Reindexer reindexer(repo_path, slug, options);
  auto debouncer = std::make_shared<watch::Debouncer>(
      args.debounce, [&] { reindexer.run(std::nullopt, [&] { self->notify(); }); });
  self = debouncer.get();

  InterruptScope interrupts;
  const QuietRepeats quiet;
  const auto identity = directory_identity(repo_path);
  observer->schedule(std::make_shared<WatchHandler>(
                         repo_path, resolved_path(config::data_dir().string()), debouncer),
                     repo_path, true);
  // A directory that no run could index is refused as `index` refuses it,
  // before anything is watched; a repository without commits is watched
  // for its first one.
  try {
    foreman::ensure_git_repo(repo_path);
  } catch (const foreman::NotAGitRepositoryError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  watch_head_moves(*observer, repo_path, debouncer);
  observer->start();
  if (repo_path != given) {
    std::cout << "[watch] " << given.string() << " lies inside the work tree " << repo_path.string()
              << "; watching the whole work tree" << std::endl;
  }
  std::cout << "[watch] watching " << repo_path.string() << " (slug=" << slug
            << ", debounce=" << text::float_repr(args.debounce) << "s) — Ctrl+C to stop"
            << std::endl;
  std::optional<std::string> lag;
  try {
    lag = lag_behind_work_tree(repo_path, slug);
  } catch (const Interrupted&) {
    // The command is ending before it looked: the loop below sees the stop.
  }
  if (lag) {
    reindexer.run("[watch] " + slug + " " + *lag + ", indexing it now ...",
                  [&] { debouncer->notify(); });
  }

  int status = 0;
  while (sleep_unless_stopped(kPollInterval)) {
    if (directory_identity(repo_path) != identity) {
      std::cerr << "[watch] " << visible_path(repo_path)
                << " was deleted or renamed — nothing left to watch" << std::endl;
      status = 1;
      break;
    }
    try {
      debouncer->poll();
    } catch (const std::exception& e) {
      std::cerr << "[watch] unexpected error, still watching: " << e.what() << std::endl;
    }
  }
  observer->stop();
  observer->join();
  if (status == 0) {
    std::cout << "[watch] stopped — " << slug << " stays as last indexed (dravik status " << slug
              << " tells)" << std::endl;
  }
  reindexer.wait_for_embeddings();
  return status;
}

}  // namespace dravik::commands
