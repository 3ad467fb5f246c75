// Test fixtures on the real file system: a scratch directory removed at the
// end of the test, files written into it, git repositories made in it, and
// fake programs placed on a private PATH.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dravik::testkit {

namespace fs = std::filesystem;

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  fs::path path_;
};

// Writes `bytes` to `path`, creating parent directories.
void write_file(const fs::path& path, const std::string& bytes);
std::string read_file(const fs::path& path);
// True when both paths name the same file (one is a hard link of the other).
bool same_file(const fs::path& a, const fs::path& b);

// Runs git with `args` in `repo`; throws with git's output when it fails.
std::string git(const fs::path& repo, const std::vector<std::string>& args);
// `git init` in `repo` with a local identity, then the files added and
// committed when `files` is not empty.
void make_git_repo(const fs::path& repo,
                   const std::vector<std::pair<std::string, std::string>>& files = {});
// Adds every file and commits.
void commit_all(const fs::path& repo, const std::string& message = "change");

// Writes an executable shell script named `name` into `dir`.
void write_program(const fs::path& dir, const std::string& name, const std::string& script);

}  // namespace dravik::testkit
