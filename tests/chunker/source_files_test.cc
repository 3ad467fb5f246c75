#include "dravik/chunker/source_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "dravik/git/git.h"
#include "scratch.h"

namespace dravik::chunker {
namespace {
namespace fs = std::filesystem;

class SourceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { testkit::make_git_repo(repo_); }

  void write(const fs::path& rel, const std::string& content = "x = 1\n") {
    fs::create_directories((repo_ / rel).parent_path());
    std::ofstream(repo_ / rel) << content;
  }
  std::vector<std::string> selected(const std::vector<std::string>& prefixes = {}) {
    std::vector<std::string> rels;
    for (const SourceFile& f : iter_source_files(repo_, prefixes)) {
      EXPECT_EQ(f.path, repo_ / f.rel_path);
      rels.push_back(f.rel_path);
    }
    return rels;
  }

  testkit::ScratchDir dir_;
  const fs::path scratch_ = dir_.path();
  const fs::path repo_ = scratch_ / "repo";
};

TEST_F(SourceFilesTest, SelectsChunkerSuffixesInComponentOrder) {
  for (const char* rel :
       {"a.py", "a/x.py", "a-b.py", "a/c.py", "a/b.py", "Main.PY", "app.txt", "pkg.py/inner.go",
        "node_modules/m.ts", "deep/.venv/v.py", ".hidden.rs"}) {
    write(rel);
  }
  EXPECT_EQ(selected(), (std::vector<std::string>{".hidden.rs", "a/b.py", "a/c.py", "a/x.py",
                                                  "a-b.py", "a.py", "pkg.py/inner.go"}));
}

TEST_F(SourceFilesTest, GitIgnoredFilesDropUnlessForceIncluded) {
  write("lib/api.gen.py");
  testkit::commit_all(repo_);
  write(".gitignore", "gen/\nbuild.py\n*.gen.py\n");
  write("gen/a.py");
  write("build.py");
  write("keep.py");
  write("node_modules/x.py");
  // Names git would quote or split in line mode are matched byte for byte.
  for (const char* odd : {"odd/\u00fc.py", "odd/a\nb.py", "odd/\"q\".py", "gen/\u00fc.py"}) {
    write(odd);
  }
  // A tracked file is never subject to ignore rules.
  EXPECT_EQ(selected(), (std::vector<std::string>{"keep.py", "lib/api.gen.py", "odd/\"q\".py",
                                                  "odd/a\nb.py", "odd/\u00fc.py"}));
  EXPECT_EQ(selected({"gen", "node_modules"}),
            (std::vector<std::string>{"gen/a.py", "gen/\u00fc.py", "keep.py", "lib/api.gen.py",
                                      "odd/\"q\".py", "odd/a\nb.py", "odd/\u00fc.py"}));
}

// Files of a populated submodule are not this repository's: the walk does
// not enter it (git would refuse the ignore question for them), and the
// ignore rules of the repository still hold for everything else.
TEST_F(SourceFilesTest, SubmodulesAreNotEnteredAndIgnoredFilesStayOut) {
  const fs::path upstream = scratch_ / "upstream";
  testkit::make_git_repo(upstream, {{"lib.py", "x = 1\n"}});
  write(".gitignore", "build/\n*.gen.py\n");
  write("app.py");
  write("build/out.py");
  write("api.gen.py");
  testkit::commit_all(repo_);
  testkit::git(repo_, {"-c", "protocol.file.allow=always", "submodule", "add", "-q",
                       upstream.string(), "vendor/lib"});
  testkit::commit_all(repo_, "submodule");
  testkit::make_git_repo(repo_ / "nested", {{"n.py", "y = 2\n"}});
  write("untracked.py");
  ASSERT_TRUE(fs::exists(repo_ / "vendor/lib/lib.py"));

  EXPECT_EQ(selected(), (std::vector<std::string>{"app.py", "untracked.py"}));
  EXPECT_EQ(selected({"build"}),
            (std::vector<std::string>{"app.py", "build/out.py", "untracked.py"}));
}

// A failed ignore check is an error, never "nothing is ignored".
TEST_F(SourceFilesTest, IgnoreCheckFailuresAreErrors) {
  const fs::path plain = scratch_ / "plain";
  fs::create_directories(plain);
  std::ofstream(plain / "a.py") << "x = 1\n";
  EXPECT_THROW(git::unignored_paths(plain), git::GitError) << "not a work tree";
  EXPECT_THROW(iter_source_files(plain), RuntimeError);

  write("a.py");
  const std::string saved_path = getenv("PATH");
  setenv("PATH", scratch_.c_str(), 1);
  EXPECT_ANY_THROW(iter_source_files(repo_));
  setenv("PATH", saved_path.c_str(), 1);
}

// A monorepo of 50,000 tracked files under ignore rules that match them all,
// with untracked files beside them. git is asked once for the whole tree:
// asking it file by file took longer than the ignore check may take, and
// lost the semantic stage of such repositories.
TEST_F(SourceFilesTest, AFiftyThousandFileMonorepoKeepsEveryTrackedFile) {
  constexpr int kDirs = 100, kFilesPerDir = 500;
  for (int d = 0; d < kDirs; ++d) {
    char dir[16];
    std::snprintf(dir, sizeof dir, "d/%03d/", d);
    for (int f = 0; f < kFilesPerDir; ++f) write(dir + std::to_string(f) + ".py");
  }
  testkit::commit_all(repo_);
  write(".gitignore", "*.py\n!keep.py\n");
  write("u/keep.py");
  write("u/gen.py");
  write("d/000/extra.py");
  const auto has = [](const std::vector<std::string>& rels, const std::string& rel) {
    return std::find(rels.begin(), rels.end(), rel) != rels.end();
  };

  const std::vector<std::string> plain = selected();
  EXPECT_EQ(plain.size(), kDirs * kFilesPerDir + 1);
  EXPECT_TRUE(has(plain, "u/keep.py"));
  EXPECT_FALSE(has(plain, "u/gen.py"));
  EXPECT_FALSE(has(plain, "d/000/extra.py"));

  const std::vector<std::string> included = selected({"d/000"});
  EXPECT_EQ(included.size(), kDirs * kFilesPerDir + 2);
  EXPECT_TRUE(has(included, "d/000/extra.py"));
  EXPECT_FALSE(has(included, "u/gen.py"));
}

TEST_F(SourceFilesTest, LinksAreFollowedOnlyToFilesInsideTheRepository) {
  write("real.py");
  write("dir/inner.py");
  std::ofstream(scratch_ / "outside.py") << "secret = 1\n";
  fs::create_directory_symlink(repo_ / "dir", repo_ / "linked_dir");
  fs::create_symlink(repo_ / "real.py", repo_ / "alias.py");
  fs::create_symlink("real.py", repo_ / "relative.py");
  fs::create_symlink(scratch_ / "outside.py", repo_ / "escape.py");
  fs::create_symlink("../outside.py", repo_ / "dir/escape2.py");
  fs::create_symlink(repo_ / "missing.py", repo_ / "broken.py");
  EXPECT_EQ(selected(),
            (std::vector<std::string>{"alias.py", "dir/inner.py", "real.py", "relative.py"}));
}

TEST_F(SourceFilesTest, RepositoryThatIsMissingAFileOrUnderAnIgnoredDirectory) {
  EXPECT_TRUE(iter_source_files(scratch_ / "missing").empty());
  write("f.py");
  EXPECT_TRUE(iter_source_files(repo_ / "f.py").empty());
  fs::create_directories(scratch_ / "node_modules" / "pkg");
  std::ofstream(scratch_ / "node_modules" / "pkg" / "x.py") << "x = 1\n";
  EXPECT_TRUE(iter_source_files(scratch_ / "node_modules" / "pkg").empty());
}

}  // namespace
}  // namespace dravik::chunker
