#include "dravik/foreman/steps.h"

#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/foreman/errors.h"

namespace dravik::foreman {
namespace {

constexpr std::string_view GITLINK_MODE = "160000";

struct GitOutput {
  int returncode;
  std::string out;
  std::string err;
};

GitOutput run_git(const fs::path& repo_path, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-C", repo_path.string()});
  process::RunOptions options;
  options.inherit_stdin = true;
  auto result = process::run(args, options);
  return {result.exit_code, detail::decode_output(result.stdout_data),
          detail::decode_output(result.stderr_data)};
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

namespace detail {

std::string decode_output(const std::string& bytes) {
  std::string text = text::decode_utf8_replace(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace detail

CompletedStep run_step(const std::vector<std::string>& cmd, const fs::path& cwd,
                       const std::string& step, const std::map<std::string, std::string>& env) {
  process::RunOptions options;
  options.cwd = cwd;
  options.inherit_stdin = true;
  for (const auto& [name, value] : env) options.env[name] = value;
  process::ProcessResult result;
  try {
    result = process::run(cmd, options);
  } catch (const process::ProgramNotFound&) {
    raise_from_current(
        MissingBinaryError(step + " failed: " + cmd[0] + " not found on PATH — run setup.sh"));
  }
  CompletedStep done{result.exit_code, detail::decode_output(result.stdout_data),
                     detail::decode_output(result.stderr_data)};
  if (done.returncode != 0) {
    std::string joined;
    for (const auto& part : cmd) joined += (joined.empty() ? "" : " ") + part;
    throw IndexingError(step + " failed (" + joined + "):\n" + done.stdout_text + "\n" +
                        done.stderr_text);
  }
  return done;
}

void ensure_git_repo(const fs::path& repo_path) {
  auto r = run_git(repo_path, {"rev-parse", "--is-inside-work-tree"});
  if (r.returncode != 0) {
    throw NotAGitRepositoryError(repo_path.string() +
                                 " is not a git repository (git rev-parse --is-inside-work-tree: " +
                                 text::strip(r.err) + ")");
  }
}

std::string git_head(const fs::path& repo_path) {
  ensure_git_repo(repo_path);
  auto r = run_git(repo_path, {"rev-parse", "HEAD"});
  if (r.returncode != 0) {
    throw IndexingError(repo_path.string() + " has no commits yet (git rev-parse HEAD: " +
                        text::strip(r.err) + ")");
  }
  return text::strip(r.out);
}

std::vector<std::string> git_tracked_files(const fs::path& repo_path) {
  auto r = run_git(repo_path, {"ls-files", "-z"});
  if (r.returncode != 0) {
    throw NotAGitRepositoryError(repo_path.string() + " is not a git repository (git ls-files: " +
                                 text::strip(r.err) + ")");
  }
  return split_nul(r.out);
}

size_t tracked_blob_count(const fs::path& repo_path) {
  auto r = run_git(repo_path, {"ls-files", "-s", "-z"});
  if (r.returncode != 0) {
    throw NotAGitRepositoryError(repo_path.string() +
                                 " is not a git repository (git ls-files -s: " +
                                 text::strip(r.err) + ")");
  }
  size_t count = 0;
  for (const auto& entry : split_nul(r.out)) {
    if (entry.compare(0, GITLINK_MODE.size() + 1, std::string(GITLINK_MODE) + " ") != 0) ++count;
  }
  return count;
}

}  // namespace dravik::foreman
