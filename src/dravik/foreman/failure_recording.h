// Marking a failed run in the registry without hiding the run's own error.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "dravik/registry/registry.h"

namespace dravik::foreman {

// Writes the failure row (origin ORIGIN_FAILED_HARD). A failing write is
// reported as one warning on standard error and never thrown.
void record_failure_best_effort(registry::Registry& registry, const std::string& slug,
                                const std::filesystem::path& repo_path, const std::string& language,
                                const std::string& reason, const std::string& text);

// One line that says why: a failed step's summary (the program's own first
// error line, without the command line that heads the full message), else
// the first non-blank line of the error's message, or its kind's name.
std::string failure_reason(const std::exception& error);

}  // namespace dravik::foreman
