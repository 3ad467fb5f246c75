/*
 * Reads a repository's HEAD through git subprocesses run with -C. head_files lists every blob of
 * HEAD's full tree with its object id and size. read_blobs fetches their contents with `git
 * cat-file --batch` in batches capped near kBatchBytes and hands each file's content to a callback
 * in listing order. head_commit and repository_name are separate queries. git_ok turns a nonzero
 * exit into a GitError that carries git's stripped stderr.
 */
#include "dravik/zoekt/git_head.h"

#include "dravik/base/process.h"
#include "dravik/base/text.h"

namespace dravik::zoekt {
namespace {

namespace fs = std::filesystem;

// Object content read by one `git cat-file --batch`.
constexpr std::int64_t kBatchBytes = 64 << 20;

// Returns the result whatever the exit code; callers that treat failure as an error use git_ok.
process::ProcessResult git(const fs::path& repo, std::vector<std::string> args,
                           std::optional<std::string> input = std::nullopt) {
  std::vector<std::string> argv = {"git", "-C", repo.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  process::RunOptions options;
  options.stdin_data = std::move(input);
  return process::run(argv, options);
}

process::ProcessResult git_ok(const fs::path& repo, std::vector<std::string> args,
                              std::optional<std::string> input = std::nullopt) {
  // The subcommand's name is taken before args is moved into git.
  const std::string what = "git " + (args.empty() ? std::string() : args.front());
  auto result = git(repo, std::move(args), std::move(input));
  if (result.exit_code != 0) {
    throw GitError(what + " failed in " + repo.string() + ": " +
                   text::strip(text::decode_utf8_replace(result.stderr_data)));
  }
  return result;
}

// One "<mode> <type> <object> <size>\t<path>" record of `git ls-tree -l -z`.
std::optional<TreeFile> parse_tree_record(std::string_view record) {
  // Splits at the first tab, so the path after it is kept whole, later tabs and spaces included;
  // the size comes from the fourth field, which -l adds.
  const size_t tab = record.find('\t');
  if (tab == std::string_view::npos) throw GitError("unreadable git ls-tree output");
  const auto fields = text::split(record.substr(0, tab));
  if (fields.size() != 4) throw GitError("unreadable git ls-tree output");
  if (fields[1] != "blob") return std::nullopt;  // a submodule ("commit")
  const auto size = text::parse_int(fields[3]);
  if (!size) throw GitError("unreadable git ls-tree output");
  return TreeFile{std::string(record.substr(tab + 1)), fields[2], *size};
}

// Sends the object ids of files[begin, end) in one request and walks the answers in the same
// order. Before slicing, each header must name the expected object with three fields and a size
// that fits the output. An answer git cannot give, which has fewer fields, fails that check and
// throws with the file's path.
void read_batch(const fs::path& repo, const std::vector<TreeFile>& files, size_t begin, size_t end,
                const std::function<void(const TreeFile&, std::string&&)>& use) {
  std::string request;
  for (size_t i = begin; i < end; ++i) request += files[i].object_id + "\n";
  const std::string output = git_ok(repo, {"cat-file", "--batch"}, request).stdout_data;
  // Each answer: "<object> blob <size>\n<content>\n".
  size_t at = 0;
  for (size_t i = begin; i < end; ++i) {
    const size_t header_end = output.find('\n', at);
    if (header_end == std::string::npos) throw GitError("git cat-file output ended early");
    const auto header = text::split(std::string_view(output).substr(at, header_end - at));
    const auto size = header.size() == 3 ? text::parse_int(header[2]) : std::nullopt;
    if (!size || header[0] != files[i].object_id ||
        header_end + 1 + static_cast<size_t>(*size) > output.size()) {
      throw GitError("git cannot read object " + files[i].object_id + " (" + files[i].path + ")");
    }
    use(files[i], output.substr(header_end + 1, static_cast<size_t>(*size)));
    // Skips the content and the line feed git writes after it.
    at = header_end + 1 + static_cast<size_t>(*size) + 1;
  }
}

}  // namespace

std::string head_commit(const fs::path& repo) {
  // With --verify --quiet, git exits nonzero when HEAD names no commit, and that case gets its own
  // GitError message rather than git's stderr.
  const auto result = git(repo, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"});
  if (result.exit_code != 0) {
    throw GitError(repo.string() + " has no commit at HEAD (or is not a git repository)");
  }
  return text::strip(result.stdout_data);
}

std::vector<TreeFile> head_files(const fs::path& repo) {
  const std::string listing =
      git_ok(repo, {"ls-tree", "-r", "-l", "-z", "--full-tree", "HEAD"}).stdout_data;
  std::vector<TreeFile> files;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\0', at);
    // Each record ends with a NUL under -z; a final record without one is still read.
    if (end == std::string::npos) end = listing.size();
    if (auto file = parse_tree_record(std::string_view(listing).substr(at, end - at))) {
      files.push_back(std::move(*file));
    }
    at = end + 1;
  }
  return files;
}

// A local zoekt.name setting wins, with trailing line breaks trimmed. Otherwise the directory's
// name is used: "/src/foo/" normalizes to a path with an empty filename, so its parent "/src/foo"
// gives "foo".
std::string repository_name(const fs::path& repo) {
  const auto result = git(repo, {"config", "--local", "--get", "zoekt.name"});
  if (result.exit_code == 0) {
    std::string name = result.stdout_data;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) return name;
  }
  fs::path absolute = fs::absolute(repo).lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  return absolute.filename().string();
}

// Each batch takes at least one file, even one larger than kBatchBytes, then keeps adding files
// while the total stays within the cap. Example with sizes of 40, 20 and 10 MiB: the first batch
// is 40+20=60, because adding 10 would make 70; the second batch holds the 10 MiB file.
void read_blobs(const fs::path& repo, const std::vector<TreeFile>& files,
                const std::function<void(const TreeFile&, std::string&&)>& use) {
  size_t begin = 0;
  while (begin < files.size()) {
    size_t end = begin;
    std::int64_t bytes = 0;
    do {
      bytes += files[end].size;
      ++end;
    } while (end < files.size() && bytes + files[end].size <= kBatchBytes);
    read_batch(repo, files, begin, end, use);
    begin = end;
  }
}

}  // namespace dravik::zoekt
