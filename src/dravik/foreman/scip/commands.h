// Command lines, environments and version gates of the SCIP programs.
//
// Builders depend only on their inputs, the environment and the file system;
// the gates start `scip --version` / `scip-swift --version` and wait for them.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "dravik/foreman/language.h"

namespace dravik::foreman {

using Version = std::array<int, 3>;

inline constexpr Version MIN_SCIP_VERSION = {0, 9, 0};
inline constexpr Version MIN_SCIP_SWIFT_VERSION = {0, 3, 0};

// Standard output, "\n", standard error of `<program> --version`, whatever
// its exit status. Throws IndexingError with not_found_on_path(program) when
// the program is missing.
std::string version_output(const std::string& program);

// The first "v?N.N.N" in `output`; nullopt when none.
std::optional<Version> parse_scip_version(const std::string& output);

// Throw IndexingError when the program is missing from PATH or older than its
// minimum. Output without a version, or a failing exit status, passes.
void check_scip_version();
void check_scip_swift_version();

// True when the repository directory itself holds an entry named
// "*.xcodeproj", or else one named "*.xcworkspace".
bool prefers_xcodebuild(const std::filesystem::path& repo_path);

// scip-swift's argument list: xcodebuild (with the scheme, when not empty)
// for a repository with an Xcode project at its root, always "--cache-dir".
Command swift_indexer_cmd(const Command& base_cmd, const std::filesystem::path& repo_path,
                          const std::optional<std::string>& scheme,
                          const std::filesystem::path& cache_dir);

// The bin folder of the Maven setup.sh installs beside scip-java
// (<prefix>/lib/maven/bin, <prefix> the folder above the bin folder holding
// the scip-java found on PATH); nullopt when it holds no executable mvn.
std::optional<std::filesystem::path> pinned_maven_bin();

// Overrides for scip-java: GRADLE_OPTS with sequential Gradle tasks, and PATH
// led by the shim directory when it holds a bash that only its owner can
// change (a regular, executable file not writable by group or others), then
// by pinned_maven_bin() when there is one: the builds run the Maven dravik
// pinned, not the system's (which current builds refuse).
std::map<std::string, std::string> java_indexer_env();

// scip-java's failure under a bash older than 4.4, and the remedy for it.
bool bash_shim_failure(const std::string& output);
extern const char* const BASH_SHIM_REMEDY;

}  // namespace dravik::foreman
