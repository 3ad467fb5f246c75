#include "dravik/foreman/scip/indexer_confinement.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "dravik/base/process.h"
#include "dravik/base/supervisor_protocol.h"
#include "dravik/git/git.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// What every program reads to start and run: the system's programs and
// libraries, the settings its C library, OpenSSL, git and pip read, and the
// kernel's views of itself.
constexpr const char* SYSTEM_READS[] = {"/usr",
                                        "/bin",
                                        "/sbin",
                                        "/lib",
                                        "/lib32",
                                        "/lib64",
                                        "/libx32",
                                        "/etc/ld.so.cache",
                                        "/etc/ld.so.conf",
                                        "/etc/ld.so.conf.d",
                                        "/etc/ssl",
                                        "/etc/localtime",
                                        "/etc/nsswitch.conf",
                                        "/etc/passwd",
                                        "/etc/group",
                                        "/etc/gitconfig",
                                        "/etc/pip.conf",
                                        "/etc/locale.alias",
                                        "/proc",
                                        "/sys/fs/cgroup",
                                        "/sys/devices/system/cpu",
                                        "/dev/urandom",
                                        "/dev/random",
                                        "/dev/zero"};

// Prints python3's environment folders, one a line: its prefixes, the
// folder of its interpreter (first), its user site and every sys.path entry.
constexpr const char* PYTHON_FOLDERS = R"(import os, site, sys
print(os.path.dirname(sys.executable))
for p in [sys.prefix, sys.base_prefix, sys.exec_prefix, site.getusersitepackages()] + sys.path:
    if p and os.path.isabs(p):
        print(p)
)";

// The installation a program found on PATH belongs to: the node_modules
// tree holding it, else the folder above its bin folder, else its folder.
std::optional<fs::path> installation_of(const std::string& program) {
  const std::optional<fs::path> found = process::find_program(program);
  if (!found) return std::nullopt;
  std::error_code error;
  const fs::path real = fs::canonical(*found, error);
  if (error) return std::nullopt;
  std::optional<fs::path> tree;
  for (fs::path at = real.parent_path(); at.has_relative_path(); at = at.parent_path()) {
    if (at.filename() == "node_modules") tree = at;
  }
  if (tree) return tree;
  const fs::path folder = real.parent_path();
  return folder.filename() == "bin" ? folder.parent_path() : folder;
}

// python3's environment folders, its interpreter's first; none when
// python3 cannot tell them.
std::vector<fs::path> python_folders() {
  process::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  process::ProcessResult result;
  try {
    result = process::run({"python3", "-c", PYTHON_FOLDERS}, options);
  } catch (const process::ProgramNotFound&) {
    return {};
  }
  if (result.exit_code != 0 || result.timed_out) return {};
  std::vector<fs::path> folders;
  std::string_view rest = result.stdout_data;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end != 0) folders.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return folders;
}

}  // namespace

void confine_indexer(std::map<std::string, std::string>& env, const std::string& indexer,
                     const std::string& language, const fs::path& repo_path,
                     const fs::path& scratch) {
  std::vector<fs::path> readable(std::begin(SYSTEM_READS), std::end(SYSTEM_READS));
  // The user's git settings, which git (asked for the commit) reads.
  if (const char* home = std::getenv("HOME")) {
    readable.push_back(fs::path(home) / ".gitconfig");
    readable.push_back(fs::path(home) / ".config/git");
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME")) {
    readable.push_back(fs::path(config) / "git");
  }
  readable.push_back(repo_path);
  try {
    readable.push_back(git::git_dir(repo_path));
    readable.push_back(git::common_dir(repo_path));
  } catch (const git::GitError&) {
  }
  for (const std::string& program : {indexer, std::string("node")}) {
    if (auto installation = installation_of(program)) readable.push_back(*installation);
  }
  if (language == "python") {
    const std::vector<fs::path> folders = python_folders();
    readable.insert(readable.end(), folders.begin(), folders.end());
    if (!folders.empty()) {
      const char* path = std::getenv("PATH");
      env["PATH"] = folders.front().string() + (path != nullptr ? ":" + std::string(path) : "");
    }
  }

  std::string rules;
  auto add = [&](char kind, const fs::path& path) {
    const std::string text = path.string();
    if (!path.is_absolute() || text.find('\n') != std::string::npos) return;
    rules += std::string(1, kind) + " " + text + "\n";
  };
  for (const fs::path& path : readable) add('r', path);
  add('w', scratch);
  add('w', "/dev/null");
  if (std::getenv(GUARD_ONLY_VARIABLE) != nullptr) rules += "guard\n";
  env[process::supervisor::kConfinementVariable] = rules;
}

}  // namespace dravik::foreman
