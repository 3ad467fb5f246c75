/*
 * Turns an exception into a one-line reason and writes a failure row to the registry, swallowing
 * any error from that write so that the caller can still raise its own.
 */
#include "dravik/foreman/failure_recording.h"

#include <iostream>

#include "dravik/base/error.h"
#include "dravik/foreman/scip/attempt.h"
#include "dravik/foreman/steps.h"

namespace dravik::foreman {

std::string failure_reason(const std::exception& error) {
  if (const auto* step = dynamic_cast<const StepFailedError*>(&error)) return step->summary();
  auto line = first_nonblank_line(error.what());
  return line ? *line : kind_name(error);
}

void record_failure_best_effort(registry::Registry& registry, const std::string& slug,
                                const std::filesystem::path& repo_path, const std::string& language,
                                const std::string& reason, const std::string& text) {
  try {
    registry.record_failure(slug, repo_path.string(), language, registry::ORIGIN_FAILED_HARD,
                            reason, text);
  } catch (const std::exception& write_error) {
    // The write error is itself reduced by failure_reason, so the warning stays one line; nothing
    // is rethrown, which leaves the caller's original exception to propagate.
    std::cerr << "warning: recording the failed run for " << slug << " also failed — "
              << failure_reason(write_error) << "; the original failure (" << reason
              << ") is still raised and reported, but the registry row was not updated.\n";
  }
}

}  // namespace dravik::foreman
