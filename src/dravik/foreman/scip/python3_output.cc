#include "dravik/foreman/scip/python3_output.h"

#include <chrono>

#include "dravik/base/process.h"
#include "dravik/foreman/program_identity.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// Prints python3's environment folders, one a line: its prefixes, the
// folder of its interpreter (first), its user site and every sys.path entry.
constexpr const char* PYTHON_FOLDERS = R"(import os, site, sys
print(os.path.dirname(sys.executable))
for p in [sys.prefix, sys.base_prefix, sys.exec_prefix, site.getusersitepackages()] + sys.path:
    if p and os.path.isabs(p):
        print(p)
)";

std::optional<std::string> run_python3(const std::string& script) {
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

}  // namespace

std::vector<fs::path> python3_folders() {
  const std::optional<std::string> printed = kept_program_output(
      {"python3", "-c", PYTHON_FOLDERS}, {}, [] { return run_python3(PYTHON_FOLDERS); });
  if (!printed) return {};
  std::vector<fs::path> folders;
  std::string_view rest = *printed;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end != 0) folders.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return folders;
}

std::optional<std::string> python3_output(const std::string& script) {
  // What python3 finds lies in its folders: a package installed or removed
  // changes one of them.
  return kept_program_output({"python3", "-c", script}, python3_folders(),
                             [&] { return run_python3(script); });
}

}  // namespace dravik::foreman
