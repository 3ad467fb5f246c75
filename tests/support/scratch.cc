/*
 * Backs the fixtures with real files: ScratchDir makes a unique temporary directory and deletes it
 * with its contents. The file helpers read and write whole files. The git helpers run git through
 * process::run, with GIT_CONFIG_GLOBAL pointed at /dev/null and the system configuration disabled.
 */
#include "scratch.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dravik/base/process.h"

namespace dravik::testkit {

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "dravik-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Owner permissions come back first so remove_all can enter and empty directories a test made
  // read-only. The error_code overloads keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

std::string git(const fs::path& repo, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git", "-C", repo.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  process::RunOptions options;
  options.env = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  auto r = process::run(argv, options);
  if (r.exit_code != 0) {
    throw std::runtime_error("git failed: " + r.stdout_data + r.stderr_data);
  }
  return r.stdout_data;
}

void make_git_repo(const fs::path& repo,
                   const std::vector<std::pair<std::string, std::string>>& files) {
  fs::create_directories(repo);
  // The branch is named main and the identity and signing are set locally, so commits work without
  // any user configuration.
  git(repo, {"init", "-q", "-b", "main"});
  git(repo, {"config", "user.email", "test@example.com"});
  git(repo, {"config", "user.name", "test"});
  git(repo, {"config", "commit.gpgsign", "false"});
  // With no files there is nothing to commit, so the repository is left without any commit.
  if (files.empty()) return;
  for (const auto& [name, bytes] : files) write_file(repo / name, bytes);
  commit_all(repo, "initial");
}

void commit_all(const fs::path& repo, const std::string& message) {
  git(repo, {"add", "-A"});
  // --allow-empty lets the commit succeed when nothing changed since the last one.
  git(repo, {"commit", "-q", "--allow-empty", "-m", message});
}

void write_program(const fs::path& dir, const std::string& name, const std::string& script) {
  write_file(dir / name, "#!/bin/sh\n" + script);
  // Sets the mode to 0750 outright, so the owner can run the script.
  fs::permissions(dir / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

}  // namespace dravik::testkit
