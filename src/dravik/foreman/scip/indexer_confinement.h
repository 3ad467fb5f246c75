// What a node SCIP indexer (scip-typescript, scip-python) may read: the
// run's scratch tree (which it may also write), the repository it indexes
// with its git directory, its own installation (its node_modules tree and
// node's, of each program of the name along PATH), the system's programs, libraries and settings it
// loads (the user's git settings among them), and for scip-python the folders of the Python
// environment. Nothing else: a repository's code decides what an indexer opens, and must not make
// it read the user's other files. The process runner's supervisor enforces the rules
// (supervisor_protocol.h: Landlock, else a guard inside node).
//
// scip-java runs the repository's build, so its rule is widened to what a JVM
// build needs: the JDK, the Maven and Gradle installations along PATH and the
// Maven pinned beside scip-java, with the settings they link in, the launcher's jars, the network
// settings, and the build tools' own folders in the home folder, which it may also write (~/.m2 or
// MAVEN_USER_HOME, ~/.gradle or GRADLE_USER_HOME: their dependency caches and wrapper downloads).
// Nothing else of the home folder. Where the kernel offers no Landlock the JVM is not confined (the
// guard lives in node).
//
// Runs on the caller's thread; starts python3 once for a Python indexer.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace dravik::foreman {

// Test hook: with this variable set in the run's environment the indexer is
// confined by the guard inside node even where the kernel offers Landlock.
inline constexpr const char* GUARD_ONLY_VARIABLE = "DRAVIK_TEST_INDEXER_GUARD";

// Adds to `env` (the indexer's environment overlay) the confinement of
// `indexer` (its program name) run for `language` ("typescript", "python" or "java")
// on the repository at `repo_path` with the scratch directory `scratch`.
// The packages installed in `node_modules` folders are readable where their
// links lead (a package linked in from another checkout).
// For Python, PATH also leads with the folder of python3's interpreter, so
// that the indexer runs it (and its pip) directly rather than through a
// version manager's shims.
void confine_indexer(std::map<std::string, std::string>& env, const std::string& indexer,
                     const std::string& language, const std::filesystem::path& repo_path,
                     const std::filesystem::path& scratch,
                     const std::vector<std::filesystem::path>& node_modules = {});

}  // namespace dravik::foreman
