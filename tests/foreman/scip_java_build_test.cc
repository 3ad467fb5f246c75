// How a Java attempt reads a repository and a failed build: which build
// tool goes first, which files are the build's inputs, and the line of the
// build tool's output that tells why it failed.
#include <gtest/gtest.h>

#include "dravik/foreman/scip/java_build.h"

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

}  // namespace
}  // namespace dravik::foreman
