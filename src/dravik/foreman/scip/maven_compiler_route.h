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
//
// The forked compiler reads its arguments from a file, one to a line: an
// argument a POM writes over several lines (Error Prone's -Xplugin with its
// checks on the lines below) reaches javac cut at each line break, and the
// compile fails on "invalid flag". The indexing build gets such arguments
// on one line (join_compiler_argument_lines), as javac in the build's own
// process splits a plugin's options at any whitespace.
#pragma once

#include <filesystem>
#include <optional>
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

// `pom_text` without its comments and with each compiler argument (an
// element in <compilerArgs>) written over several lines put on one, its
// runs of whitespace one space; nullopt when no argument spans lines.
std::optional<std::string> joined_compiler_arguments(const std::string& pom_text);

// Puts the compiler arguments written over several lines on one line in the
// POMs of the Maven build at `tree` (a copy the indexing build owns): in the
// tree's pom.xml files, and in a parent from `local_repository` that a tree
// POM's relativePath expects beside the tree where no file is: the joined
// copy goes there, where Maven looks before the local repository. Returns
// the POMs changed, named as MavenCompilerRoute::fixed names them. Throws
// OsError when a POM cannot be written.
std::vector<std::string> join_compiler_argument_lines(
    const std::filesystem::path& tree, const std::filesystem::path& local_repository);

}  // namespace dravik::foreman
