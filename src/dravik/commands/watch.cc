// The watch command: keeps one repository's index fresh while it is edited.
//
// The observer's thread only notifies the debouncer; the main thread polls
// it every half second, and a run happens inside that poll, so runs never
// overlap. SIGINT and SIGTERM end the command with status 0 once the current
// sleep or run is over; the observer is stopped and joined on every way out.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <utility>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/commands/commands.h"
#include "dravik/config/config.h"
#include "dravik/foreman/index_run.h"
#include "dravik/watch/debouncer.h"
#include "dravik/watch/ignored_paths.h"
#include "dravik/watch/observer.h"

namespace dravik::commands {
namespace {

namespace fs = std::filesystem;

constexpr auto kPollInterval = std::chrono::milliseconds(500);
constexpr auto kStopCheckInterval = std::chrono::milliseconds(50);

volatile sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }

// SIGINT and SIGTERM set stop_requested while this guard lives.
class StopSignals {
 public:
  StopSignals() {
    stop_requested = 0;
    struct sigaction action {};
    action.sa_handler = request_stop;
    action.sa_flags = SA_RESTART;  // the loop notices the flag; a run's calls go on
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_int_);
    sigaction(SIGTERM, &action, &previous_term_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &previous_int_, nullptr);
    sigaction(SIGTERM, &previous_term_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction previous_int_ {
  }, previous_term_{};
};

// Sleeps for `interval` unless a stop is requested first; false then.
bool sleep_unless_stopped(std::chrono::milliseconds interval) {
  for (auto slept = std::chrono::milliseconds(0); slept < interval; slept += kStopCheckInterval) {
    if (stop_requested) return false;
    std::this_thread::sleep_for(kStopCheckInterval);
  }
  return !stop_requested;
}

// Changes to files of the tree call for a run; directories on their own
// and ignored paths do not. A move counts unless both of its ends are
// ignored, so an editor that saves by renaming a scratch file into place
// still triggers a run.
class WatchHandler : public watch::EventHandler {
 public:
  // Shares the debouncer, which must outlive the observer's thread.
  WatchHandler(fs::path root, std::shared_ptr<watch::Debouncer> debouncer)
      : root_(std::move(root)), debouncer_(std::move(debouncer)) {}

  void on_any_event(const watch::FileEvent& event) override {
    if (event.is_directory) return;
    if (ignored(event.src_path) && (!event.dest_path || ignored(*event.dest_path))) return;
    debouncer_->notify();
  }

 private:
  bool ignored(const fs::path& path) const {
    return watch::should_ignore_path(path.lexically_relative(root_));
  }

  const fs::path root_;
  const std::shared_ptr<watch::Debouncer> debouncer_;
};

fs::path resolved_path(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal();
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : resolved;
}

void reindex(const fs::path& repo_path, const std::string& slug,
             const foreman::IndexOptions& options) {
  std::cout << "[watch] change detected, reindexing " << slug << " ..." << std::endl;
  try {
    foreman::index_repo(repo_path, options);
    if (stop_requested) return;  // the command is ending: no result line
    std::cout << "[watch] " << slug << " reindexed" << std::endl;
  } catch (const std::exception& e) {
    if (stop_requested) return;
    std::cerr << "[watch] reindex failed: " << e.what() << std::endl;
  }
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

  const fs::path repo_path = resolved_path(args.path);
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
                                      .semantic = args.semantic != false,
                                      .watch = true};
  auto debouncer =
      std::make_shared<watch::Debouncer>(args.debounce, [&] { reindex(repo_path, slug, options); });

  StopSignals signals;
  observer->schedule(std::make_shared<WatchHandler>(repo_path, debouncer), repo_path, true);
  observer->start();
  std::cout << "[watch] watching " << repo_path.string() << " (slug=" << slug
            << ", debounce=" << text::float_repr(args.debounce) << "s) — Ctrl+C to stop"
            << std::endl;

  while (sleep_unless_stopped(kPollInterval)) {
    try {
      debouncer->poll();
    } catch (const std::exception& e) {
      std::cerr << "[watch] unexpected error, still watching: " << e.what() << std::endl;
    }
  }
  observer->stop();
  observer->join();
  return 0;
}

}  // namespace dravik::commands
