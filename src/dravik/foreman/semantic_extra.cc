/*
 * Finds the installer and the running executable so that the optional semantic component can be
 * reported missing, installed, or shown as a command to run by hand. install_semantic_extra runs
 * the installer found on PATH with the same arguments that semantic_install_command prints.
 */
#include "dravik/foreman/semantic_extra.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "dravik/base/process.h"
#include "dravik/semantic/layer.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

constexpr const char* INSTALLER = "dravik-extras";
constexpr const char* REQUIREMENT = "dravik[semantic]";

// Tries each PATH entry in order and returns the first candidate that is both executable and a
// regular file. An empty entry, as in "/bin::/usr/bin", or an unset PATH makes the candidate the
// bare `name`, resolved against the working directory.
std::optional<fs::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  // `<=` lets the empty segment after a trailing ':' be tried; after the last segment `start` is
  // size()+1, which ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// The error_code overload returns an empty path on failure, so the commands then carry an empty
// --for argument instead of throwing.
fs::path running_program() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

}  // namespace

bool semantic_extra_missing() { return semantic::runtime_missing(); }

bool at_interactive_tty() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

std::string semantic_install_command() {
  // The requirement is quoted because square brackets are glob characters to a shell.
  return std::string(INSTALLER) + " add component --for " + running_program().string() + " \"" +
         REQUIREMENT + "\"";
}

bool install_semantic_extra() {
  auto installer = find_on_path(INSTALLER);
  if (!installer) return false;
  process::RunOptions options;
  options.inherit_stdin = true;
  options.timeout = std::chrono::seconds(600);
  try {
    auto r = process::run({installer->string(), "add", "component", "--for",
                           running_program().string(), REQUIREMENT},
                          options);
    return !r.timed_out && r.exit_code == 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace dravik::foreman
