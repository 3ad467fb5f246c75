// How scip-java indexes a repository: it runs the repository's Maven or
// Gradle build with its compiler plugin, so the build must run.
//
// The build runs in a copy of the tracked files in the run's scratch
// directory (the Java tree), never in the working tree: its output (target/,
// build/) and anything it writes beside the sources die with the scratch.
// A repository with both a Maven and a Gradle build at its root is indexed
// through Maven first and through Gradle when Maven fails; a build that
// cannot run fails the attempt with the build tool's own first error line
// and a remedy.
//
// What the index is made from (the Java inputs: sources and build files)
// has a signature; an attempt whose signature equals the one the previous
// attempt kept (java_index_record.h) takes that index instead of running the
// build again. Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dravik/declbase/manifest.h"
#include "dravik/foreman/language.h"
#include "dravik/foreman/scip/indexer_starting.h"
#include "dravik/foreman/scip/java_index_record.h"

namespace dravik::foreman {

enum class JavaBuildTool { maven, gradle };

// scip-java's name of the tool ("maven", "gradle") and the people's
// ("Maven", "Gradle").
const char* build_tool_flag(JavaBuildTool tool);
const char* build_tool_title(JavaBuildTool tool);

// The build tools whose files stand among `root_files` (the names of the
// tracked files at the repository's root), in the order they are tried:
// Maven (pom.xml) before Gradle (build.gradle, build.gradle.kts,
// settings.gradle, settings.gradle.kts). Empty when neither.
std::vector<JavaBuildTool> java_build_tools(const std::set<std::string>& root_files);

// Whether the tracked file at `path` changes what the build compiles: a
// Java or Kotlin source, a build file (pom.xml, *.gradle, *.gradle.kts,
// gradle.properties, the wrappers and what .mvn/ and gradle/ hold).
bool is_java_input(const std::string& path);

// The first error the build tool wrote in `output`: Maven's first "[ERROR]"
// line that says something (not a heading ending in ":"), Gradle's line
// after "* What went wrong:", else scip-java's own first "error:" line;
// stripped of the tool's prefix. nullopt when none of them is there.
std::optional<std::string> build_error_line(const std::string& output);

// The modules Maven's reactor summary in `output` lists as failed or
// skipped, in its order ("[INFO] <name> ..... FAILURE [ 1.2 s]").
std::vector<std::string> modules_not_built(const std::string& output);

// What the build runs beyond the tracked files, as one text: the identities
// (program_identity.h) of java, javac, gradle and the Maven the build takes
// (the pinned one, else mvn along PATH), with JAVA_HOME. A changed JDK or
// build tool is another attempt, never the kept one's or the failed one's
// again.
std::string java_build_environment();

struct JavaScipTree {
  std::filesystem::path root;
  std::vector<JavaBuildTool> tools;  // java_build_tools of the tree's root
  // SHA-256 over the Java inputs (paths and bytes) and the build tools
  // tried, with java_build_environment().
  std::string signature;
};

// Lays out every in-scope tracked regular file of `manifest` (any kind:
// sources, build files, resources, wrappers with their executable bit) in
// <scratch>/scip-java, copied from the captured copy or the working tree.
// Throws OsError when the tree cannot be written.
JavaScipTree build_java_scip_tree(const std::filesystem::path& repo_path,
                                  const declbase::SourceManifest& manifest,
                                  const std::filesystem::path& scratch);

// Runs scip-java on the Java tree into `scip_path`, tool after tool, with
// `env` over the process environment (confined to the tree, the JVM, the
// build tools and their caches: indexer_confinement.h; the JVMs' user.home
// is HOME, so Maven's local repository is the one the rules allow). With
// `kept` made from the same signature, writes the kept index instead and
// runs nothing. Maven runs `verify` failing at end, without tests and the
// steps a compile does not need (javadoc, site, license audits…), with the
// compiler routed through scip-java's wrapper where the POMs choose it
// (maven_compiler_route.h), compiler arguments written over several lines
// put on one (told on standard error), and javac told not to warn of an
// obsolete release (scip-java's wrapper drops the build's -Xlint). A build that fails after some
// sources compiled gives the index of those, and tells on standard error the build's first error
// and the modules not built. Tells too which build tool runs when there are two, and when the first
// failed. Throws IndexingError "<Tool> build failed: <its first error line>[; then the Gradle build
// failed: <its line>] — <remedy>" followed by the tools' outputs when every tool failed before
// compiling anything, rethrows the StepFailedError of a build a signal stopped, and throws
// IndexingError "scip-java wrote no index: …" when the build ended well without one (Kotlin in a
// Maven build, a compiler the POM names outright). Returns what the next attempt may take,
// with what failed when the build did not compile every file. `starting` is told before the build
// (or the indexer) starts, and not when the kept index is taken.
KeptJavaIndex run_java_indexer(const std::filesystem::path& repo_path,
                               const declbase::SourceManifest& manifest,
                               const std::filesystem::path& scratch, const std::string& slug,
                               const Command& indexer_cmd, const std::filesystem::path& scip_path,
                               std::map<std::string, std::string> env,
                               const std::optional<KeptJavaIndex>& kept,
                               const IndexerStarting& starting = {});

}  // namespace dravik::foreman
