/*
 * Builds one repository's shard from its committed HEAD. index_repository asks git for the name,
 * commit and file list, and drops oversized files by their tree size before any blob is read. It
 * streams the remaining blobs into a ShardWriter on a temporary path, renames that over the final
 * name only after finish succeeds, and only then lets remove_other_shards delete the repository's
 * other shards. A failure at any earlier step leaves the previous shards untouched.
 */
#include "dravik/zoekt/git_index.h"

#include <cstring>
#include <system_error>

#include "dravik/base/error.h"
#include "dravik/zoekt/git_head.h"
#include "dravik/zoekt/shard_file.h"
#include "dravik/zoekt/shard_name.h"

namespace dravik::zoekt {
namespace {

namespace fs = std::filesystem;

// One NUL byte anywhere marks the content binary; empty content is not binary.
bool is_binary(const std::string& content) {
  return std::memchr(content.data(), '\0', content.size()) != nullptr;
}

// Removes the shards of `repository` in `index_dir` other than `keep`.
void remove_other_shards(const fs::path& index_dir, const std::string& repository,
                         const fs::path& keep, std::ostream& log) {
  for (const auto& entry : fs::directory_iterator(index_dir)) {
    const std::string name = entry.path().filename().string();
    // The shard just renamed into place is skipped, so it is the one kept.
    if (entry.path() == keep || !is_shard_of(name, repository)) continue;
    std::error_code error;
    fs::remove(entry.path(), error);
    if (error) throw os_error(error.value(), "cannot remove " + entry.path().string());
    log << "removed older shard " << entry.path().string() << "\n";
  }
}

}  // namespace

IndexReport index_repository(const fs::path& repo, const fs::path& index_dir, std::ostream& log) {
  IndexReport report;
  report.repository = repository_name(repo);
  if (report.repository.empty()) throw GitError("no repository name for " + repo.string());
  const std::string commit = head_commit(repo);
  const auto files = head_files(repo);
  report.files_considered = static_cast<std::int64_t>(files.size());
  log << "attempting to index " << files.size() << " total files\n";

  std::vector<TreeFile> wanted;
  for (const auto& file : files) {
    // Filtering on the size recorded in the tree means oversized blobs are never read into memory.
    if (file.size > MAX_FILE_BYTES) {
      ++report.skipped_large;
      log << "skipping " << file.path << ": larger than " << MAX_FILE_BYTES << " bytes\n";
    } else {
      wanted.push_back(file);
    }
  }

  std::error_code error;
  fs::create_directories(index_dir, error);
  if (error) throw os_error(error.value(), "cannot create " + index_dir.string());
  report.shard = index_dir / shard_file_name(report.repository, 0);
  const fs::path temporary = index_dir / temporary_shard_name(report.shard.filename().string());
  // Clears a temporary left by an earlier failed run; the error is ignored because a missing file
  // is the usual case.
  fs::remove(temporary, error);
  try {
    ShardWriter writer(temporary, report.repository, commit);
    read_blobs(repo, wanted, [&](const TreeFile& file, std::string&& content) {
      if (is_binary(content)) {
        ++report.skipped_binary;
        log << "skipping " << file.path << ": binary\n";
        return;
      }
      writer.add({file.path, std::move(content)});
      ++report.documents;
    });
    writer.finish();
    fs::rename(temporary, report.shard);
  } catch (...) {
    fs::remove(temporary, error);
    throw;
  }
  remove_other_shards(index_dir, report.repository, report.shard, log);
  log << "finished shard " << report.shard.string() << ": " << report.documents << " documents ("
      << report.skipped_large << " too large, " << report.skipped_binary << " binary skipped)\n";
  return report;
}

}  // namespace dravik::zoekt
