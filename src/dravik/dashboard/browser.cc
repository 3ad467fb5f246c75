/*
 * Opens a URL with the platform's desktop helper, bounded by a timeout and ignoring every failure.
 */
#include "dravik/dashboard/browser.h"

#include <chrono>

#include "dravik/base/process.h"

namespace dravik::dashboard {
namespace {

constexpr auto kHelperTimeout = std::chrono::seconds(30);

}  // namespace

void open_in_browser(const std::string& url) noexcept {
#ifdef __APPLE__
  const char* helper = "open";
#else
  const char* helper = "xdg-open";
#endif
  // Catching everything keeps the noexcept promise, even when the helper is missing or exceeds the
  // 30-second limit.
  try {
    process::RunOptions options;
    options.stdout_mode = process::Output::discard;
    options.stderr_mode = process::Output::discard;
    options.timeout = kHelperTimeout;
    process::run({helper, url}, options);
  } catch (...) {
  }
}

}  // namespace dravik::dashboard
