// Building the shard of one repository's committed HEAD into a shard
// directory, and replacing that repository's older shards.
//
// Files over MAX_FILE_BYTES and files holding a NUL byte (binary) are
// skipped; submodules are not descended into; a symbolic link is indexed as
// the text of its target, as git stores it. The new shard is written
// under a temporary name and renamed into place, so readers never see a
// partial shard; only then are the repository's other shards removed.
// Not safe to run twice at once for the same repository and directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

namespace dravik::zoekt {

inline constexpr std::int64_t MAX_FILE_BYTES = 2 << 20;

struct IndexReport {
  std::string repository;
  std::filesystem::path shard;
  std::int64_t files_considered = 0;
  std::int64_t documents = 0;
  std::int64_t skipped_large = 0;
  std::int64_t skipped_binary = 0;
};

// Indexes `repo` into `index_dir` (created when missing). Progress goes to
// `log`, starting with the line "attempting to index N total files" (N the
// files of the HEAD tree). Throws GitError, OsError or
// sqlite::DatabaseError; a failed build removes its temporary file and
// leaves the existing shards as they were.
IndexReport index_repository(const std::filesystem::path& repo,
                             const std::filesystem::path& index_dir, std::ostream& log);

}  // namespace dravik::zoekt
