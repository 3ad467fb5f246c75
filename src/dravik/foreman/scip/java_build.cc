#include "dravik/foreman/scip/java_build.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>

#include "dravik/base/file_copy.h"
#include "dravik/base/hash.h"
#include "dravik/base/text.h"
#include "dravik/declbase/source_file.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/program_identity.h"
#include "dravik/foreman/scip/commands.h"
#include "dravik/foreman/scip/indexer_confinement.h"
#include "dravik/foreman/scip/maven_compiler_route.h"
#include "dravik/foreman/scip/scratch_tree.h"
#include "dravik/foreman/steps.h"
#include "dravik/unpacker/index_archive.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// Larger than the capture's limit: a build may need a bigger tracked file
// (a wrapper's jar, a resource).
constexpr std::size_t MAX_COPIED_BYTES = std::size_t{64} << 20;

// What the Maven build runs: fail at end (a module that fails leaves the
// others building), no clean (the tree is a fresh copy), and none of the
// steps that are not needed to compile and fetch from the network or take
// long (javadoc and site, license audits and API comparisons with released
// versions, signing, coverage, static analysis).
constexpr std::array<const char*, 18> MAVEN_GOALS = {"--batch-mode",
                                                     "--fail-at-end",
                                                     "verify",
                                                     "-DskipTests",
                                                     "-Dmaven.javadoc.skip=true",
                                                     "-Dmaven.site.skip=true",
                                                     "-Drat.skip=true",
                                                     "-Dlicense.skip=true",
                                                     "-Djapicmp.skip=true",
                                                     "-Drevapi.skip=true",
                                                     "-Dgpg.skip=true",
                                                     "-Djacoco.skip=true",
                                                     "-Dcheckstyle.skip=true",
                                                     "-Dspotbugs.skip=true",
                                                     "-Dpmd.skip=true",
                                                     "-Dcpd.skip=true",
                                                     "-Danimal.sniffer.skip=true",
                                                     "-Dcyclonedx.skip=true"};

constexpr std::array<const char*, 4> GRADLE_ROOT_FILES = {"build.gradle", "build.gradle.kts",
                                                          "settings.gradle", "settings.gradle.kts"};

// `text` without the terminal's colour sequences scip-java and the build
// tools write.
// One pass over the text: build output can be long, and comes from the
// repository's build.
std::string without_colours(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() &&
             (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';')) {
        ++end;
      }
      if (end < text.size() && text[end] == 'm') {
        i = end + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// The lines of a failed build's output the run's log keeps.
constexpr std::size_t BUILD_OUTPUT_LINES_SHOWN = 40;

// The last `count` non-blank lines of `text`, each ending in a line feed.
std::string last_lines(const std::string& text, std::size_t count) {
  std::vector<std::string> lines;
  for (const std::string& line : text::splitlines(text)) {
    if (!text::strip(line).empty()) lines.push_back(line);
  }
  std::string out;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    out += "  " + lines[i] + "\n";
  }
  return out;
}

// What the user runs to see the build fail as scip-java saw it.
std::string remedy(JavaBuildTool tool, const std::string& slug) {
  const char* build = tool == JavaBuildTool::maven
                          ? "the Maven build runs (`mvn -B verify -DskipTests` in the repository"
                          : "the Gradle build runs (`./gradlew compileJava` or `gradle "
                            "compileJava` in the repository";
  return std::string("SCIP is left out until ") + build +
         "; the first run fetches the build's dependencies, which must be reachable), then run "
         "dravik reindex " +
         slug;
}

// The output of a failed step, both streams.
std::string step_output(const StepFailedError& failure) {
  return failure.stdout_text() + "\n" + failure.stderr_text();
}

// Where scip-java's compiler plugin writes the SemanticDB files of the
// build at `root` (its default for the tool).
fs::path targetroot(const fs::path& root, JavaBuildTool tool) {
  return root / (tool == JavaBuildTool::maven ? "target" : "build") / "semanticdb-targetroot";
}

// The SemanticDB files under `folder`: one for each source compiled.
std::size_t semanticdb_files(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().extension() == ".semanticdb") ++count;
  }
  return count;
}

// The local repository Maven uses under the confinement: the one in HOME
// (MAVEN_OPTS sets user.home to it), as the rules allow.
fs::path maven_local_repository() {
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "") / ".m2" / "repository";
}

// The folders the build tools of `tools` keep their caches in, made when
// missing as the tool would (the confinement can only name what exists):
// ~/.m2 for Maven, ~/.gradle or GRADLE_USER_HOME for Gradle, nothing else.
void make_tool_folders(const std::vector<JavaBuildTool>& tools) {
  const char* home = std::getenv("HOME");
  for (JavaBuildTool tool : tools) {
    fs::path folder;
    if (tool == JavaBuildTool::maven) {
      if (home != nullptr && *home != '\0') folder = fs::path(home) / ".m2";
    } else if (const char* set = std::getenv("GRADLE_USER_HOME"); set != nullptr && *set != '\0') {
      folder = set;
    } else if (home != nullptr && *home != '\0') {
      folder = fs::path(home) / ".gradle";
    }
    std::error_code ignored;
    if (folder.is_absolute()) fs::create_directories(folder, ignored);
  }
}

// What the attempt keeps of the index scip-java wrote at `scip_path`.
// scip-java ends well without writing one when the build compiled nothing
// through javac: Kotlin compiled by kotlin-maven-plugin gets no SemanticDB.
KeptJavaIndex kept_index(const std::string& signature, const fs::path& scip_path) {
  if (!fs::exists(scip_path)) {
    throw IndexingError(
        "scip-java wrote no index: the build compiled no Java source through javac — scip-java "
        "indexes Java sources, and Kotlin only in a Gradle build; SCIP is left out for this "
        "repository");
  }
  return {signature, unpacker::pack_scip_index(scip_path)};
}

}  // namespace

const char* build_tool_flag(JavaBuildTool tool) {
  return tool == JavaBuildTool::maven ? "maven" : "gradle";
}

const char* build_tool_title(JavaBuildTool tool) {
  return tool == JavaBuildTool::maven ? "Maven" : "Gradle";
}

std::vector<JavaBuildTool> java_build_tools(const std::set<std::string>& root_files) {
  std::vector<JavaBuildTool> tools;
  if (root_files.contains("pom.xml")) tools.push_back(JavaBuildTool::maven);
  if (std::any_of(GRADLE_ROOT_FILES.begin(), GRADLE_ROOT_FILES.end(),
                  [&](const char* name) { return root_files.contains(name); })) {
    tools.push_back(JavaBuildTool::gradle);
  }
  return tools;
}

bool is_java_input(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  for (const char* suffix : {".java", ".kt", ".kts", ".gradle"}) {
    if (text::ends_with(name, suffix)) return true;
  }
  for (const char* build_file :
       {"pom.xml", "gradle.properties", "mvnw", "mvnw.cmd", "gradlew", "gradlew.bat"}) {
    if (name == build_file) return true;
  }
  return text::starts_with(path, ".mvn/") || text::starts_with(path, "gradle/");
}

std::optional<std::string> build_error_line(const std::string& output) {
  const std::vector<std::string> lines = text::splitlines(without_colours(output));
  std::optional<std::string> own;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = text::strip(lines[i]);
    if (text::starts_with(line, "[ERROR]")) {
      const std::string said = text::strip(line.substr(7));
      if (!said.empty() && !text::ends_with(said, ":")) return said;
    } else if (line == "* What went wrong:") {
      for (std::size_t next = i + 1; next < lines.size(); ++next) {
        const std::string said = text::strip(lines[next]);
        if (!said.empty()) return said;
      }
    } else if (!own && text::starts_with(line, "error:")) {
      own = text::strip(line.substr(6));
    }
  }
  return own;
}

namespace {

// The module of a reactor summary line "[INFO] <module> ..... FAILURE [...]"
// (or SKIPPED): the name before the first run of dots that such a status
// follows. Read in one pass: build output is the repository's to write.
std::optional<std::string> module_not_built(std::string_view line) {
  constexpr std::string_view lead = "[INFO] ";
  if (!line.starts_with(lead)) return std::nullopt;
  const std::string_view rest = line.substr(lead.size());
  for (std::size_t at = rest.find(" .", 1); at != std::string_view::npos;) {
    std::size_t end = at + 1;
    while (end < rest.size() && rest[end] == '.') ++end;
    if (end < rest.size() && rest[end] == ' ') {
      const std::string_view status = rest.substr(end + 1);
      for (std::string_view word : {"FAILURE", "SKIPPED"}) {
        const bool whole = status.size() == word.size() ||
                           !(std::isalnum(static_cast<unsigned char>(status[word.size()])) ||
                             status[word.size()] == '_');
        if (status.starts_with(word) && whole) return std::string(rest.substr(0, at));
      }
    }
    at = rest.find(" .", end);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> modules_not_built(const std::string& output) {
  std::vector<std::string> modules;
  for (const std::string& line : text::splitlines(without_colours(output))) {
    if (std::optional<std::string> module = module_not_built(line)) {
      modules.push_back(std::move(*module));
    }
  }
  return modules;
}

std::string java_build_environment() {
  Json programs = Json::array();
  for (const char* program : {"java", "javac", "gradle"}) {
    programs.push_back(program_identity(program));
  }
  const std::optional<fs::path> pinned = pinned_maven_bin();
  programs.push_back(pinned ? program_identity((*pinned / "mvn").string())
                            : program_identity("mvn"));
  const char* java_home = std::getenv("JAVA_HOME");
  programs.push_back({"JAVA_HOME", java_home != nullptr ? Json(java_home) : Json(nullptr)});
  return programs.dump();
}

JavaScipTree build_java_scip_tree(const fs::path& repo_path,
                                  const declbase::SourceManifest& manifest,
                                  const fs::path& scratch) {
  JavaScipTree tree{scratch / "scip-java", {}, {}};
  fs::create_directories(tree.root);
  std::set<std::string> root_files;
  std::vector<std::string> inputs;
  for (const declbase::CapturedFile& entry : manifest.entries) {
    if (!entry.in_scope) continue;
    const std::string& path = entry.file_path;
    const fs::path destination = tree.root / path;
    if (entry.source_path) {
      fs::create_directories(destination.parent_path());
      copy_file_bytes(*entry.source_path, destination);
    } else if (auto bytes = read_tracked(repo_path, path, MAX_COPIED_BYTES)) {
      write_tree_file(destination, *bytes);
    } else {
      continue;
    }
    std::error_code unknown;
    const fs::perms mode = fs::status(repo_path / path, unknown).permissions();
    if (!unknown && (mode & fs::perms::owner_exec) != fs::perms::none) {
      fs::permissions(destination, fs::perms::owner_exec | fs::perms::group_exec,
                      fs::perm_options::add);
    }
    if (path.find('/') == std::string::npos) root_files.insert(path);
    if (is_java_input(path)) inputs.push_back(path);
  }
  tree.tools = java_build_tools(root_files);
  Sha256 signature;
  std::sort(inputs.begin(), inputs.end());
  for (const std::string& path : inputs) {
    const std::string bytes =
        declbase::detail::read_regular_file(tree.root / path, MAX_COPIED_BYTES);
    signature.update(path + '\0' + std::to_string(bytes.size()) + '\0');
    signature.update(bytes);
  }
  for (JavaBuildTool tool : tree.tools) signature.update(std::string(build_tool_flag(tool)) + '\0');
  signature.update(java_build_environment());
  tree.signature = signature.hex_digest();
  return tree;
}

KeptJavaIndex run_java_indexer(const fs::path& repo_path, const declbase::SourceManifest& manifest,
                               const fs::path& scratch, const std::string& slug,
                               const Command& indexer_cmd, const fs::path& scip_path,
                               std::map<std::string, std::string> env,
                               const std::optional<KeptJavaIndex>& kept,
                               const IndexerStarting& starting) {
  const JavaScipTree tree = build_java_scip_tree(repo_path, manifest, scratch);
  if (kept && kept->signature == tree.signature) {
    unpacker::unpack_scip_index(kept->packed, scip_path);
    return *kept;
  }
  make_tool_folders(tree.tools);
  confine_indexer(env, indexer_cmd[0], "java", repo_path, scratch);
  // The JVMs of the build keep their temporary files in the scratch too, and
  // take their home (Maven's local repository, Gradle's user home) from HOME,
  // which the confinement allows, not from the account's entry.
  const char* home = std::getenv("HOME");
  for (const char* options : {"MAVEN_OPTS", "GRADLE_OPTS"}) {
    std::string value = env.contains(options) ? env[options] : "";
    if (value.empty()) {
      const char* inherited = std::getenv(options);
      value = inherited != nullptr ? inherited : "";
    }
    value += " -Djava.io.tmpdir=" + env["TMPDIR"];
    if (home != nullptr && fs::path(home).is_absolute())
      value += std::string(" -Duser.home=") + home;
    env[options] = text::strip(value);
  }
  // scip-java's javac wrapper drops the build's -Xlint options, among them
  // the -Xlint:-options that keeps a JDK newer than the build's release
  // from warning that the release is obsolete: a build that fails on
  // warnings would fail on that one alone.
  std::map<std::string, std::string> maven_env = env;
  std::string& javac_options = maven_env["JDK_JAVAC_OPTIONS"];
  if (javac_options.empty()) {
    const char* inherited = std::getenv("JDK_JAVAC_OPTIONS");
    javac_options = inherited != nullptr ? inherited : "";
  }
  javac_options = text::strip(javac_options + " -Xlint:-options");
  Command cmd = indexer_cmd;
  cmd.insert(cmd.end(), {"--output", scip_path.string()});
  tell_indexer_starting(starting);
  if (tree.tools.empty()) {
    run_step(cmd, tree.root, indexer_cmd[0] + " index", env);
    return kept_index(tree.signature, scip_path);
  }
  if (tree.tools.size() > 1) {
    std::cerr << "note: " << slug
              << ": the repository has both a Maven and a Gradle build — SCIP indexes through "
                 "Maven (pom.xml at the root) and through Gradle only when Maven fails\n";
  }
  // Paths as the repository names them, not in the scratch.
  const auto in_repository = [&tree](std::string line) {
    for (std::size_t at; (at = line.find(tree.root.string() + "/")) != std::string::npos;) {
      line.erase(at, tree.root.string().size() + 1);
    }
    return line;
  };
  std::vector<std::string> failed;  // "<Tool> build failed: <line>" of each tool
  std::string outputs;
  for (std::size_t i = 0; i < tree.tools.size(); ++i) {
    const JavaBuildTool tool = tree.tools[i];
    MavenCompilerRoute route;
    const auto command = [&] {
      Command with_tool = cmd;
      with_tool.insert(with_tool.end(), {"--build-tool", build_tool_flag(tool)});
      if (tool == JavaBuildTool::maven) {
        with_tool.push_back("--");
        with_tool.insert(with_tool.end(), MAVEN_GOALS.begin(), MAVEN_GOALS.end());
        with_tool.insert(with_tool.end(), route.arguments.begin(), route.arguments.end());
      }
      return with_tool;
    };
    try {
      if (tool == JavaBuildTool::maven) {
        route = maven_compiler_route(tree.root, maven_local_repository());
        if (route.parent_missing) {
          // Maven fetches the parents it has not seen while it reads the
          // POMs, which is all `validate` needs; then they are read too.
          run_step({"mvn", "--batch-mode", "--quiet", "validate", "-Denforcer.skip=true"},
                   tree.root, "mvn validate", env);
          route = maven_compiler_route(tree.root, maven_local_repository());
        }
        const std::vector<std::string> joined =
            join_compiler_argument_lines(tree.root, maven_local_repository());
        if (!joined.empty()) {
          std::string poms;
          for (const std::string& pom : joined) poms += (poms.empty() ? "" : ", ") + pom;
          std::cerr << "note: " << slug
                    << ": the indexing build passes the compiler arguments written over several "
                       "lines in "
                    << poms
                    << " on one line each (Maven's forked compiler reads one argument to a "
                       "line)\n";
        }
      }
      run_step(command(), tree.root, indexer_cmd[0] + " index",
               tool == JavaBuildTool::maven ? maven_env : env);
      if (!fs::exists(scip_path) && !route.fixed.empty()) {
        throw IndexingError(
            "scip-java wrote no index: the build's compiler plugin runs a compiler of its own (" +
            route.fixed.front() +
            "), which scip-java's javac wrapper cannot replace; SCIP is left out for this "
            "repository");
      }
      std::cerr << "note: " << slug << ": " << indexer_cmd[0] << " indexed through the "
                << build_tool_title(tool) << " build\n";
      return kept_index(tree.signature, scip_path);
    } catch (const StepFailedError& e) {
      if (e.signal()) throw;
      const std::string output = step_output(e);
      const std::string line = in_repository(build_error_line(output).value_or(e.summary()));
      // The end of the build's output stays in the run's log, where the
      // error it ended with is read in its place.
      std::cerr << "note: " << slug << ": the " << build_tool_title(tool)
                << " build's output ends:\n"
                << in_repository(last_lines(without_colours(output), BUILD_OUTPUT_LINES_SHOWN));
      failed.push_back(std::string(build_tool_title(tool)) + " build failed: " + line);
      outputs += "\n\n" + std::string(e.what());
      // What the compiler got through before the build failed is indexed:
      // javac writes the SemanticDB of a file whose errors are in its
      // meaning, not of one it cannot parse or of a module not built.
      const fs::path compiled = targetroot(tree.root, tool);
      if (const std::size_t files = semanticdb_files(compiled); files > 0) {
        std::string not_built;
        for (const std::string& module : modules_not_built(output)) {
          not_built += (not_built.empty() ? "" : ", ") + module;
        }
        std::cerr << "note: " << slug << ": the " << build_tool_title(tool) << " build failed ("
                  << line << ") — SCIP indexes the " << files
                  << " Java files the compiler got through, without what the errors leave "
                     "unresolved"
                  << (not_built.empty() ? "" : "; not built: " + not_built) << "\n";
        Command convert = {indexer_cmd[0], "index-semanticdb", "--output", scip_path.string(),
                           compiled.string()};
        run_step(convert, tree.root, indexer_cmd[0] + " index-semanticdb", env);
        KeptJavaIndex partial = kept_index(tree.signature, scip_path);
        partial.unbuilt = std::string("the ") + build_tool_title(tool) + " build failed (" + line +
                          ")" + (not_built.empty() ? "" : "; not built: " + not_built);
        return partial;
      }
      if (i + 1 < tree.tools.size()) {
        std::cerr << "note: " << slug << ": the " << build_tool_title(tool) << " build failed ("
                  << line << ") — SCIP tries the " << build_tool_title(tree.tools[i + 1])
                  << " build\n";
      }
    }
  }
  std::string reason = failed.front();
  for (std::size_t i = 1; i < failed.size(); ++i) reason += "; then the " + failed[i];
  throw IndexingError(reason + " — " + remedy(tree.tools.front(), slug) + outputs);
}

}  // namespace dravik::foreman
