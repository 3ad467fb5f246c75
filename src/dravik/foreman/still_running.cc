/*
 * Announces a long stage at once, then repeats a "still running" line every period from a
 * background thread until destruction stops and joins that thread.
 */
#include "dravik/foreman/still_running.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace dravik::foreman {

StillRunning::StillRunning(std::ostream& out, std::string prefix, const std::string& what,
                           std::chrono::milliseconds every) {
  out << (prefix + ": running " + what + " …\n") << std::flush;
  const auto started = std::chrono::steady_clock::now();
  ticker_ =
      std::jthread([&out, prefix = std::move(prefix), what, every, started](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        for (;;) {
          // The always-false predicate means only the period's end or a stop request ends the
          // wait; each wait starts after the previous line, so the ticks drift slightly later each
          // round.
          wake.wait_for(lock, stop, every, [] { return false; });
          if (stop.stop_requested()) return;
          const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::steady_clock::now() - started)
                                   .count();
          out << (prefix + ": still running " + what + " (" + std::to_string(seconds) + " s)\n")
              << std::flush;
        }
      });
}

StillRunning::~StillRunning() {
  ticker_.request_stop();
  ticker_.join();
}

}  // namespace dravik::foreman
