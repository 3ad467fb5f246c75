#include "dravik/foreman/scip/indexer_confinement.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "dravik/base/process.h"
#include "dravik/base/supervisor_protocol.h"
#include "dravik/foreman/scip/commands.h"
#include "dravik/foreman/scip/python3_output.h"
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

// What a JVM build reads beyond what every program reads: the settings the
// resolver reads to reach the build's repositories over the network.
constexpr const char* NETWORK_READS[] = {"/etc/hosts", "/etc/resolv.conf", "/etc/host.conf",
                                         "/etc/gai.conf", "/etc/services"};

// The installations of the programs named `program` along PATH (a wrapper
// earlier on PATH usually runs the next one): for each, the node_modules
// tree holding it, else the folder above its bin folder, else its folder.
std::vector<fs::path> installations_of(const std::string& program) {
  std::vector<fs::path> installations;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t end = rest.find(':');
    const fs::path folder(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    std::error_code error;
    if (!folder.is_absolute() || ::access((folder / program).c_str(), X_OK) != 0) continue;
    const fs::path real = fs::canonical(folder / program, error);
    if (error) continue;
    std::optional<fs::path> tree;
    for (fs::path at = real.parent_path(); at.has_relative_path(); at = at.parent_path()) {
      if (at.filename() == "node_modules") tree = at;
    }
    const fs::path parent = real.parent_path();
    installations.push_back(tree                         ? *tree
                            : parent.filename() == "bin" ? parent.parent_path()
                                                         : parent);
  }
  return installations;
}

// Where the links among the packages of `node_modules` lead (scoped ones
// included).
std::vector<fs::path> linked_packages(const fs::path& node_modules) {
  std::vector<fs::path> targets;
  auto follow = [&](const fs::path& folder, auto& self) -> void {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      std::error_code ignored;
      if (entry.is_symlink(ignored)) {
        const fs::path target = fs::canonical(entry.path(), ignored);
        if (!ignored) targets.push_back(target);
      } else if (folder == node_modules && entry.path().filename().string().starts_with("@")) {
        self(entry.path(), self);
      }
    }
  };
  follow(node_modules, follow);
  return targets;
}

// Where the links inside `folder` (and its folders) lead: Debian links a
// JDK's and Maven's settings in from /etc.
std::vector<fs::path> link_targets(const fs::path& folder) {
  std::vector<fs::path> targets;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (!it->is_symlink(ignored)) continue;
    const fs::path target = fs::canonical(it->path(), ignored);
    if (!ignored) targets.push_back(target);
  }
  return targets;
}

// The folders of the build tools' own files and dependency caches: ~/.m2
// and ~/.gradle, and MAVEN_USER_HOME and GRADLE_USER_HOME where set. The
// build's runner makes those of its tools (a missing one is no rule).
std::vector<fs::path> build_caches() {
  std::vector<fs::path> caches;
  if (const char* home = std::getenv("HOME")) {
    caches.push_back(fs::path(home) / ".m2");
    caches.push_back(fs::path(home) / ".gradle");
  }
  for (const char* variable : {"MAVEN_USER_HOME", "GRADLE_USER_HOME"}) {
    const char* set = std::getenv(variable);
    if (set != nullptr && *set != '\0') caches.emplace_back(set);
  }
  return caches;
}

// What a JVM build run by scip-java reads: the JDK, Maven and Gradle
// installations along PATH (and JAVA_HOME's) and the Maven pinned beside
// scip-java, the settings they link in, the jars of the scip-java launcher
// (<prefix>/lib/scip-java), Maven's rc files and the network settings.
std::vector<fs::path> jvm_build_reads(const std::string& indexer) {
  std::vector<fs::path> reads(std::begin(NETWORK_READS), std::end(NETWORK_READS));
  std::vector<fs::path> installations;
  for (const char* program : {"java", "javac", "mvn", "gradle"}) {
    const std::vector<fs::path> found = installations_of(program);
    installations.insert(installations.end(), found.begin(), found.end());
  }
  if (const char* java_home = std::getenv("JAVA_HOME")) installations.emplace_back(java_home);
  if (const std::optional<fs::path> maven = pinned_maven_bin()) {
    std::error_code ignored;
    const fs::path installation = fs::canonical(maven->parent_path(), ignored);
    if (!ignored) installations.push_back(installation);
  }
  for (const fs::path& installation : installations) {
    reads.push_back(installation);
    const std::vector<fs::path> linked = link_targets(installation);
    reads.insert(reads.end(), linked.begin(), linked.end());
  }
  for (const fs::path& installation : installations_of(indexer)) {
    std::error_code ignored;
    const fs::path jars = fs::canonical(installation / "lib" / "scip-java", ignored);
    if (!ignored) reads.push_back(jars);
  }
  reads.emplace_back("/etc/mavenrc");
  if (const char* home = std::getenv("HOME")) reads.push_back(fs::path(home) / ".mavenrc");
  return reads;
}

}  // namespace

void confine_indexer(std::map<std::string, std::string>& env, const std::string& indexer,
                     const std::string& language, const fs::path& repo_path,
                     const fs::path& scratch, const std::vector<fs::path>& node_modules) {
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
    const std::vector<fs::path> installations = installations_of(program);
    readable.insert(readable.end(), installations.begin(), installations.end());
  }
  for (const fs::path& folder : node_modules) {
    const std::vector<fs::path> linked = linked_packages(folder);
    readable.insert(readable.end(), linked.begin(), linked.end());
  }
  if (language == "python") {
    const std::vector<fs::path> folders = python3_folders();
    readable.insert(readable.end(), folders.begin(), folders.end());
    if (!folders.empty()) {
      const char* path = std::getenv("PATH");
      env["PATH"] = folders.front().string() + (path != nullptr ? ":" + std::string(path) : "");
    }
  }

  std::vector<fs::path> writable = {scratch, "/dev/null"};
  if (language == "java") {
    const std::vector<fs::path> reads = jvm_build_reads(indexer);
    readable.insert(readable.end(), reads.begin(), reads.end());
    const std::vector<fs::path> caches = build_caches();
    writable.insert(writable.end(), caches.begin(), caches.end());
  }

  std::string rules;
  auto add = [&](char kind, const fs::path& path) {
    const std::string text = path.string();
    if (!path.is_absolute() || text.find('\n') != std::string::npos) return;
    rules += std::string(1, kind) + " " + text + "\n";
  };
  for (const fs::path& path : readable) add('r', path);
  for (const fs::path& path : writable) add('w', path);
  if (std::getenv(GUARD_ONLY_VARIABLE) != nullptr) rules += "guard\n";
  env[process::supervisor::kConfinementVariable] = rules;
}

}  // namespace dravik::foreman
