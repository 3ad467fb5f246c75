/*
 * Prints periodic "now:" lines for a long stage from a background thread. The constructor lines
 * the first tick up with the run's start, the thread sleeps until each tick and writes one line,
 * and the destructor stops and joins the thread.
 */
#include "dravik/foreman/stage_progress.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace dravik::foreman {

std::string stage_progress_line(const std::string& what, const ProgressCount* count,
                                const std::string& unit, long long seconds) {
  std::string line = "now: " + what + " (";
  // With no count, or while total is zero, only the seconds are shown; done is capped at total, so
  // the line never reads past the total.
  const std::size_t total = count ? count->total.load() : 0;
  if (total) {
    line += std::to_string(std::min(count->done.load(), total)) + " of " + std::to_string(total) +
            " " + unit + ", ";
  }
  return line + std::to_string(seconds) + " s)";
}

StageProgress::StageProgress(std::ostream& out, std::string what, const ProgressCount* count,
                             std::string unit, std::chrono::milliseconds every,
                             std::optional<Clock::time_point> run_started) {
  const Clock::time_point started = Clock::now();
  // The first tick: the next multiple of `every` since the run started.
  const Clock::time_point from = run_started.value_or(started);
  // Integer division counts the whole periods already gone: starting 75 s into the run with every
  // at 30 s gives 75/30 = 2, so the first tick falls at 90 s.
  const Clock::time_point first = from + every * ((started - from) / every + 1);
  ticker_ = std::jthread([&out, what = std::move(what), count, unit = std::move(unit), every,
                          started, first](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    for (Clock::time_point tick = first;; tick += every) {
      // The predicate never holds, so the wait ends only at the tick or on a stop request.
      wake.wait_until(lock, stop, tick, [] { return false; });
      if (stop.stop_requested()) return;
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
      out << (stage_progress_line(what, count, unit, seconds) + "\n") << std::flush;
    }
  });
}

StageProgress::~StageProgress() {
  ticker_.request_stop();
  ticker_.join();
}

}  // namespace dravik::foreman
