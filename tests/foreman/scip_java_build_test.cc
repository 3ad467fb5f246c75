// How a Java attempt reads a repository and a failed build: which build
// tool goes first, which files are the build's inputs, the line of the
// build tool's output that tells why it failed and the modules it did not
// build, and how POMs that choose the compiler are routed back through
// scip-java's.
#include <gtest/gtest.h>

#include "dravik/base/sqlite.h"
#include "dravik/foreman/scip/java_build.h"
#include "dravik/foreman/scip/java_index_record.h"
#include "dravik/foreman/scip/maven_compiler_route.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

using Tools = std::vector<JavaBuildTool>;

TEST(JavaBuild, MavenGoesBeforeGradle) {
  const std::vector<std::pair<std::set<std::string>, Tools>> cases = {
      {{"pom.xml", "README.md"}, {JavaBuildTool::maven}},
      {{"settings.gradle.kts"}, {JavaBuildTool::gradle}},
      {{"build.gradle", "pom.xml", "mvnw"}, {JavaBuildTool::maven, JavaBuildTool::gradle}},
      {{"README.md", "Main.java"}, {}},
  };
  for (const auto& [files, tools] : cases) EXPECT_EQ(java_build_tools(files), tools);
}

TEST(JavaBuild, SourcesAndBuildFilesAreInputs) {
  for (const char* input :
       {"src/main/java/a/B.java", "app/src/main/kotlin/C.kt", "pom.xml", "core/pom.xml",
        "build.gradle.kts", "lib/build.gradle", "gradle/libs.versions.toml",
        ".mvn/wrapper/maven-wrapper.properties", "gradle.properties", "mvnw"}) {
    EXPECT_TRUE(is_java_input(input)) << input;
  }
  for (const char* other : {"README.md", "docs/gradle/notes.md", "src/main/resources/app.yml",
                            "pom.xml.bak", "scripts/build.sh"}) {
    EXPECT_FALSE(is_java_input(other)) << other;
  }
}

TEST(JavaBuild, TheBuildToolsFirstErrorLine) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      // Maven: headings ending in ":" say nothing yet; colours are left out.
      {"\x1b[0m[INFO] Compiling 3 source files\n[ERROR] COMPILATION ERROR : \n"
       "[ERROR] /t/src/A.java:[3,8] error: cannot find symbol\n[ERROR] -> [Help 1]\n",
       "/t/src/A.java:[3,8] error: cannot find symbol"},
      {"[ERROR] Failed to execute goal on project x: Could not resolve dependencies\n",
       "Failed to execute goal on project x: Could not resolve dependencies"},
      // Gradle: the line after its heading.
      {"FAILURE: Build failed with an exception.\n\n* What went wrong:\n"
       "Could not install Gradle distribution from 'https://services.gradle.org/x.zip'.\n",
       "Could not install Gradle distribution from 'https://services.gradle.org/x.zip'."},
      // scip-java's own error when the build tool says nothing.
      {"\x1b[31merror:\x1b[39m Multiple build tools detected: Maven, Gradle.\n",
       "Multiple build tools detected: Maven, Gradle."},
      {"[INFO] BUILD SUCCESS\n", std::nullopt},
  };
  for (const auto& [output, line] : cases) EXPECT_EQ(build_error_line(output), line) << output;
  // A build's output is the repository's: a very long run of colour codes
  // and digits is read in one pass.
  std::string long_output = "[ERROR] ";
  for (int i = 0; i < 30000; ++i) long_output += "\x1b[1;";
  long_output += "\x1b[31mboom\n";
  const std::optional<std::string> found = build_error_line(long_output);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->ends_with("boom")) << found->size();
}

TEST(JavaBuild, TheModulesMavensReactorDidNotBuild) {
  const std::string output =
      "[INFO] Reactor Summary for Gson Parent 2.11.0:\n[INFO] \n"
      "[INFO] Gson Parent ........................................ SUCCESS [  0.2 s]\n"
      "[INFO] Gson ............................................... SUCCESS [ 12.1 s]\n"
      "[INFO] Gson extras ........................................ \x1b[1;31mFAILURE\x1b[m [  1.0 "
      "s]\n"
      "[INFO] Gson ProGuard test ................................. SKIPPED\n"
      "[INFO] BUILD FAILURE\n";
  EXPECT_EQ(modules_not_built(output),
            (std::vector<std::string>{"Gson extras", "Gson ProGuard test"}));
  EXPECT_TRUE(modules_not_built("[INFO] BUILD SUCCESS\n").empty());
  // Output is the build's to write: a line of any length is read in one pass.
  const std::string dots(150'000, '.');
  EXPECT_TRUE(modules_not_built("[INFO] x " + dots + " SUCCEEDED\n[INFO] y " + dots).empty());
  EXPECT_EQ(modules_not_built("[INFO] a . b ... FAILUREs\n[INFO] a . b ... SKIPPED\n"),
            std::vector<std::string>{"a . b"});
}

// A compiler plugin block whose <configuration> holds `settings`.
std::string compiler_plugin(const std::string& settings) {
  return "<plugin><groupId>org.apache.maven.plugins</groupId>"
         "<artifactId>maven-compiler-plugin</artifactId><configuration>" +
         settings + "</configuration></plugin>";
}

TEST(MavenCompilerRoute, PropertiesOfTheTreesPomsAndTheirParents) {
  testkit::ScratchDir dir;
  const std::filesystem::path tree = dir.path() / "tree";
  const std::filesystem::path repository = dir.path() / "repository";
  // The root's parent comes from the local repository, the module's parent
  // is the root; another plugin's executable and a commented-out setting
  // say nothing.
  testkit::write_file(tree / "pom.xml",
                      "<project><parent><groupId>org.example</groupId>"
                      "<artifactId>parent</artifactId><version>7</version>"
                      "<relativePath/></parent><modules><module>core</module></modules>"
                      "<build><plugins><plugin><artifactId>exec-maven-plugin</artifactId>"
                      "<configuration><executable>${exec.tool}</executable></configuration>"
                      "</plugin></plugins></build></project>");
  testkit::write_file(tree / "core/pom.xml",
                      "<project><parent><groupId>org.example</groupId><artifactId>root</artifactId>"
                      "<version>1</version></parent><build><plugins>" +
                          compiler_plugin("<fork>${core.fork}</fork><!-- <fork>false</fork> -->") +
                          "</plugins></build></project>");
  testkit::write_file(
      repository / "org/example/parent/7/parent-7.pom",
      "<project><build><pluginManagement><plugins>" +
          compiler_plugin("<fork>${core.fork}</fork><compilerVersion>8</compilerVersion>"
                          "<executable>${commons.compiler.javac}</executable>") +
          "</plugins></pluginManagement></build></project>");
  const MavenCompilerRoute route = maven_compiler_route(tree, repository);
  EXPECT_EQ(route.arguments,
            (std::vector<std::string>{"-Dcore.fork=true",
                                      "-Dcommons.compiler.javac=${maven.compiler.executable}"}));
  EXPECT_TRUE(route.fixed.empty());
  EXPECT_FALSE(route.parent_missing);

  // Values written out: a fork of false or a compiler of the POM's own
  // cannot be routed and are named; an empty executable and a fork of true
  // leave scip-java's in charge.
  testkit::write_file(tree / "core/pom.xml",
                      "<project><build><plugins>" +
                          compiler_plugin("<fork>false</fork><executable>/opt/jdk8/bin/javac"
                                          "</executable>") +
                          "</plugins></build></project>");
  testkit::write_file(repository / "org/example/parent/7/parent-7.pom",
                      "<project><build><plugins>" +
                          compiler_plugin("<fork>true</fork><executable></executable>") +
                          "</plugins></build></project>");
  const MavenCompilerRoute fixed = maven_compiler_route(tree, repository);
  EXPECT_TRUE(fixed.arguments.empty());
  EXPECT_EQ(fixed.fixed, (std::vector<std::string>{
                             "core/pom.xml: <fork>false</fork>",
                             "core/pom.xml: <executable>/opt/jdk8/bin/javac</executable>"}));
  // A parent the local repository does not hold yet is told.
  std::filesystem::remove_all(repository);
  EXPECT_TRUE(maven_compiler_route(tree, repository).parent_missing);
}

TEST(MavenCompilerRoute, CompilerArgumentsOverSeveralLinesGoOnOne) {
  struct Case {
    std::string pom;
    std::optional<std::string> joined;
  };
  const std::vector<Case> cases = {
      // An Error Prone argument with its checks below, a comment among them.
      {"<compilerArgs>\n  <arg>-XDcompilePolicy=simple</arg>\n  <arg>-Xplugin:ErrorProne\n"
       "    -Xep:A:OFF <!-- why -->\n\t-Xep:B\n  </arg>\n</compilerArgs>",
       "<compilerArgs>\n  <arg>-XDcompilePolicy=simple</arg>\n  <arg>-Xplugin:ErrorProne "
       "-Xep:A:OFF -Xep:B</arg>\n</compilerArgs>"},
      // Any element name, a block with attributes, two blocks.
      {"<compilerArgs combine.self=\"override\"><compilerArg>-Aa=1\r\n b</compilerArg>"
       "</compilerArgs><x/><compilerArgs><arg>-Ab=2\nc</arg></compilerArgs>",
       "<compilerArgs combine.self=\"override\"><compilerArg>-Aa=1 b</compilerArg>"
       "</compilerArgs><x/><compilerArgs><arg>-Ab=2 c</arg></compilerArgs>"},
      // Line breaks around one word only, between elements, or outside the
      // block change nothing.
      {"<compilerArgs>\n  <arg>\n    -Xlint:all\n  </arg>\n  <arg/>\n</compilerArgs>"
       "<argLine>-a\n-b</argLine><compilerArgsX><arg>a\nb</arg></compilerArgsX>",
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joined_compiler_arguments(c.pom), c.joined) << c.pom;
  }
}

TEST(MavenCompilerRoute, TheIndexingBuildJoinsTheTreesAndTheParentsArguments) {
  testkit::ScratchDir dir;
  const std::filesystem::path tree = dir.path() / "tree";
  const std::filesystem::path repository = dir.path() / "repository";
  const std::string split = "<compilerArgs><arg>-Xplugin:Check\n  -Xc:ON</arg></compilerArgs>";
  // The root's parent is expected beside the tree and comes from the local
  // repository; a module's is the root; another module's parent path leads
  // farther out, where nothing is written.
  testkit::write_file(
      tree / "pom.xml",
      "<project><parent><groupId>org.example</groupId><artifactId>parent</artifactId>"
      "<version>7</version></parent><build><plugins>" +
          compiler_plugin(split) + "</plugins></build></project>");
  testkit::write_file(tree / "core/pom.xml",
                      "<project><parent><groupId>org.example</groupId><artifactId>root</artifactId>"
                      "<version>1</version></parent></project>");
  testkit::write_file(
      tree / "far/pom.xml",
      "<project><parent><groupId>org.example</groupId><artifactId>parent</artifactId>"
      "<version>7</version><relativePath>../../../p</relativePath></parent>"
      "</project>");
  testkit::write_file(repository / "org/example/parent/7/parent-7.pom",
                      "<project><build><pluginManagement><plugins>" + compiler_plugin(split) +
                          "</plugins></pluginManagement></build></project>");
  EXPECT_EQ(join_compiler_argument_lines(tree, repository),
            (std::vector<std::string>{"pom.xml", "org.example:parent:7"}));
  const std::string joined = "<arg>-Xplugin:Check -Xc:ON</arg>";
  EXPECT_NE(testkit::read_file(tree / "pom.xml").find(joined), std::string::npos);
  EXPECT_NE(testkit::read_file(dir.path() / "pom.xml").find(joined), std::string::npos);
  EXPECT_NE(testkit::read_file(dir.path() / "pom.xml").find("<pluginManagement>"),
            std::string::npos);
  EXPECT_EQ(testkit::read_file(tree / "core/pom.xml").find(joined), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "p"));
  // Once joined, nothing is left to change; a parent already beside the
  // tree is the build's own and is not replaced.
  EXPECT_TRUE(join_compiler_argument_lines(tree, repository).empty());
}

TEST(KeptJavaIndex, KeepsWhatTheBuildDidNotCompileAndReadsTheTablesKeptBefore) {
  testkit::ScratchDir dir;
  const std::filesystem::path db_path = dir.path() / "scip.db";
  keep_java_index(db_path, {"sig", std::string("\0packed", 7), "the Maven build failed (x)"});
  auto db = sqlite::Database::open(db_path);
  const std::optional<KeptJavaIndex> kept = kept_java_index(db);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->signature, "sig");
  EXPECT_EQ(kept->packed, std::string("\0packed", 7));
  EXPECT_EQ(kept->unbuilt, "the Maven build failed (x)");
  EXPECT_EQ(kept_java_build_failure(db), "the Maven build failed (x)");
  // A build that ended well, and a table kept before the column was added.
  keep_java_index(db_path, {"sig", "packed"});
  EXPECT_EQ(kept_java_build_failure(db), std::nullopt);
  db.exec(
      "DROP TABLE dravik_scip_java_index;"
      "CREATE TABLE dravik_scip_java_index (signature TEXT NOT NULL, packed BLOB NOT NULL);"
      "INSERT INTO dravik_scip_java_index VALUES ('old', x'00')");
  ASSERT_TRUE(kept_java_index(db));
  EXPECT_EQ(kept_java_index(db)->signature, "old");
  EXPECT_EQ(kept_java_index(db)->unbuilt, "");
  EXPECT_EQ(kept_java_build_failure(db), std::nullopt);
}

}  // namespace
}  // namespace dravik::foreman
