// How a Maven build is made to compile through scip-java's javac wrapper
// when its POMs configure the compiler plugin's `fork` and `executable`
// themselves: scip-java sets the plugin's own properties
// (maven.compiler.fork, maven.compiler.executable), which a value in the
// POM overrides. A POM that takes the values from properties of its own
// (<fork>${p}</fork>, <executable>${q}</executable>, as Apache Commons'
// parent does) is routed back by setting those properties on the command
// line; a POM that writes them out cannot be, and is named.
//
// The POMs read are the tree's pom.xml files and their parents, found by
// relativePath in the tree or else in the Maven local repository. Reads
// files only; runs on the caller's thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dravik::foreman {

struct MavenCompilerRoute {
  // "-Dp=true" and "-Dq=${maven.compiler.executable}" for the properties
  // found, each once, in the order found.
  std::vector<std::string> arguments;
  // "<pom>: <fork>false</fork>" (or <executable>…</executable>) for each
  // setting written out, <pom> the tree path or the parent's coordinates.
  std::vector<std::string> fixed;
  // A parent was not in the local repository: the build fetches it, and
  // what it says is not in the route.
  bool parent_missing = false;
};

// The compiler plugin's fork and executable settings in `pom_text` (the
// <plugin> blocks naming maven-compiler-plugin, comments left out), as
// (element, value) pairs in the order written.
std::vector<std::pair<std::string, std::string>> compiler_settings(const std::string& pom_text);

// The route of the Maven build whose tree is at `tree` with the local
// repository `local_repository`.
MavenCompilerRoute maven_compiler_route(const std::filesystem::path& tree,
                                        const std::filesystem::path& local_repository);

}  // namespace dravik::foreman
