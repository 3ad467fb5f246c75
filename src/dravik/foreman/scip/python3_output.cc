#include "dravik/foreman/scip/python3_output.h"

#include <chrono>

#include "dravik/base/process.h"

namespace dravik::foreman {

std::optional<std::string> python3_output(const std::string& script) {
  process::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  process::ProcessResult result;
  try {
    result = process::run({"python3", "-c", script}, options);
  } catch (const process::ProgramNotFound&) {
    return std::nullopt;
  }
  if (result.exit_code != 0 || result.timed_out) return std::nullopt;
  return std::move(result.stdout_data);
}

}  // namespace dravik::foreman
