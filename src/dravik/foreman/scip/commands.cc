/*
 * Builds the command lines and environment overrides for scip-swift and scip-java, and checks that
 * scip and scip-swift meet their minimum versions. Each version check sends the program's
 * `--version` output through version_output, parses its first N.N.N with parse_scip_version, and
 * throws IndexingError when that version is below the minimum. java_indexer_env puts a trusted
 * bash shim and the pinned Maven ahead of PATH, and bash_shim_failure recognises the failure that
 * such a shim prevents.
 */
#include "dravik/foreman/scip/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/program_identity.h"
#include "dravik/foreman/steps.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// bash_shim_failure matches only when the output holds both tokens.
const std::array<const char*, 2> BASH_SHIM_TOKENS = {"LAUNCHER_ARGS[@]", "unbound variable"};

// Formats a version for messages, e.g. {0, 9, 0} becomes "0.9.0".
std::string version_text(const Version& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

// If the directory is missing or unreadable, the error code leaves the iterator at its end, so the
// result is false.
bool has_entry_with_suffix(const fs::path& dir, const std::string& suffix) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (text::ends_with(entry.path().filename().string(), suffix)) return true;
  }
  return false;
}

// A bash the shim directory may put first on scip-java's PATH: a regular,
// executable file (after following links) that group and others cannot change.
bool trusted_shim(const fs::path& path) {
  // stat follows symlinks, so the checks apply to the file the link points to. Only the owner's
  // execute bit is tested.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

}  // namespace

std::string version_output(const std::string& program) {
  // A version is asked once per installation of the program: a node or JVM
  // start is not paid again at every run.
  return *kept_program_output({program, "--version"}, {}, [&]() -> std::optional<std::string> {
    process::RunOptions options;
    options.inherit_stdin = true;
    process::ProcessResult r;
    // A nonzero exit status is not an error here; only a missing program is turned into
    // IndexingError.
    try {
      r = process::run({program, "--version"}, options);
    } catch (const process::ProgramNotFound&) {
      raise_from_current(IndexingError(not_found_on_path(program)));
    }
    // Both streams are kept so that a version printed only on stderr is still found.
    return process::decode_output(r.stdout_data) + "\n" + process::decode_output(r.stderr_data);
  });
}

const char* const BASH_SHIM_REMEDY =
    "scip-java's generated javac wrapper requires bash >= 4.4, but this machine's default bash "
    "is older (macOS ships 3.2). Install a newer bash (`brew install bash`), re-run setup.sh to "
    "create the shim, then reindex.";

std::optional<Version> parse_scip_version(const std::string& output) {
  // For example, "scip v0.9.1" gives {0, 9, 1}, while "0.9" with no third part does not match.
  static const std::regex pattern(R"(v?(\d+)\.(\d+)\.(\d+))");
  std::smatch m;
  if (!std::regex_search(output, m, pattern)) return std::nullopt;
  Version v{};
  for (int i = 0; i < 3; ++i) {
    auto n = text::parse_int(m[i + 1].str());
    // A number too large for int makes the whole version unknown, so the check passes.
    if (!n || *n > INT32_MAX) return std::nullopt;
    v[i] = static_cast<int>(*n);
  }
  return v;
}

void check_scip_version() {
  auto v = parse_scip_version(version_output("scip"));
  // std::array compares element by element, so {0, 8, 12} is below {0, 9, 0}. An unparsed version
  // is never rejected.
  if (v && *v < MIN_SCIP_VERSION) {
    throw IndexingError("scip v" + version_text(*v) + " is too old (need >= v" +
                        version_text(MIN_SCIP_VERSION) +
                        "): it cannot read scip.proto's typed_range oneof, so occurrence "
                        "positions are dropped and navigation returns empty results. Re-run "
                        "setup.sh, and remove any older scip earlier on PATH.");
  }
}

void check_scip_swift_version() {
  auto v = parse_scip_version(version_output("scip-swift"));
  if (v && *v < MIN_SCIP_SWIFT_VERSION) {
    throw IndexingError("scip-swift v" + version_text(*v) + " is too old (need >= v" +
                        version_text(MIN_SCIP_SWIFT_VERSION) +
                        "): versions before 0.3.0 dispatch xcodebuild incorrectly for .xcodeproj "
                        "repos and produce broken indexes. Re-run setup.sh, and remove any older "
                        "scip-swift earlier on PATH.");
  }
}

bool prefers_xcodebuild(const fs::path& repo_path) {
  return has_entry_with_suffix(repo_path, ".xcodeproj") ||
         has_entry_with_suffix(repo_path, ".xcworkspace");
}

Command swift_indexer_cmd(const Command& base_cmd, const fs::path& repo_path,
                          const std::optional<std::string>& scheme, const fs::path& cache_dir) {
  Command cmd = base_cmd;
  // The cache directory is always appended after any build-tool and scheme arguments.
  if (prefers_xcodebuild(repo_path)) {
    cmd.insert(cmd.end(), {"--build-tool", "xcodebuild"});
    if (scheme && !scheme->empty()) cmd.insert(cmd.end(), {"--scheme", *scheme});
  }
  cmd.insert(cmd.end(), {"--cache-dir", cache_dir.string()});
  return cmd;
}

std::optional<fs::path> pinned_maven_bin() {
  const std::optional<fs::path> launcher = process::find_program("scip-java");
  if (!launcher) return std::nullopt;
  std::error_code error;
  // canonical resolves links, so a linked launcher leads to its real prefix. For example,
  // /opt/s/bin/scip-java gives /opt/s/lib/maven/bin.
  const fs::path bin = fs::canonical(*launcher, error).parent_path();
  if (error) return std::nullopt;
  const fs::path maven_bin = bin.parent_path() / "lib" / "maven" / "bin";
  if (::access((maven_bin / "mvn").c_str(), X_OK) != 0) return std::nullopt;
  return maven_bin;
}

std::map<std::string, std::string> java_indexer_env() {
  const char* existing = std::getenv("GRADLE_OPTS");
  std::map<std::string, std::string> env;
  // Appends to any existing GRADLE_OPTS. strip removes the leading space when the variable was
  // unset.
  env["GRADLE_OPTS"] =
      text::strip(std::string(existing ? existing : "") + " -Dorg.gradle.parallel=false");
  std::string leading;
  const fs::path shims = config::shim_dir();
  // The order is shim first, then Maven, then the inherited PATH, e.g.
  // "/shims:/opt/s/lib/maven/bin:/usr/bin".
  if (trusted_shim(shims / "bash")) leading = shims.string() + ":";
  if (const std::optional<fs::path> maven = pinned_maven_bin()) {
    leading += maven->string() + ":";
  }
  // PATH is overridden only when there is a directory to put in front of it.
  if (!leading.empty()) {
    const char* path = std::getenv("PATH");
    env["PATH"] = leading + (path ? path : "");
  }
  return env;
}

bool bash_shim_failure(const std::string& output) {
  // Stops at the first missing token, so an output with only one of them is not treated as this
  // failure.
  for (const char* token : BASH_SHIM_TOKENS) {
    if (output.find(token) == std::string::npos) return false;
  }
  return true;
}

}  // namespace dravik::foreman
