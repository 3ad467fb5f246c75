// Running a compiled query over loaded shards: file and line matches with
// totals (search) and the repositories a query selects (list_repositories).
//
// Ranking: files that match more of the shown content terms come first,
// then files whose base name contains one of them; ties keep shard order
// (repository name, then path). Shown lines are those where a content term
// that is not under a negation matches. A query without such terms shows
// each matching file as one file-name match when it has a path term not
// under a negation, and otherwise (repository terms only) as a file without
// lines. Thread-safe: nothing is shared or changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dravik/zoekt/compiled_query.h"
#include "dravik/zoekt/loaded_shard.h"

namespace dravik::zoekt {

using ShardList = std::vector<std::shared_ptr<const LoadedShard>>;

// Matches counted before a search stops looking at further files.
inline constexpr std::int64_t DEFAULT_TOTAL_MAX_MATCH_COUNT = 100000;

struct SearchLimits {
  std::int64_t max_files = 0;  // files in the answer; 0: no limit
  std::int64_t max_lines = 0;  // line matches in the answer; 0: no limit
  std::int64_t max_matches = DEFAULT_TOTAL_MAX_MATCH_COUNT;  // 0: no limit
};

struct LineFragment {
  std::int64_t line_offset = 0;  // byte offset within the line
  std::int64_t offset = 0;       // byte offset within the file
  std::int64_t length = 0;
};

struct LineMatch {
  std::int64_t line_number = 0;  // 1-based; 0 for a file-name match
  std::string line;              // the line's bytes without its line end, or the path
  bool file_name = false;
  std::vector<LineFragment> fragments;
};

struct FileMatch {
  std::string repository;
  std::string path;
  std::string version;  // the commit the shard was built from
  std::vector<LineMatch> lines;
};

struct SearchStats {
  std::int64_t match_count = 0;  // matches in all matching files, before display limits
  std::int64_t file_count = 0;   // matching files, before display limits
  std::int64_t files_considered = 0;
  // Stopped on reaching max_matches: the counts may be lower bounds.
  bool match_limit_hit = false;
};

struct SearchResult {
  std::vector<FileMatch> files;
  SearchStats stats;
};

SearchResult search(const ShardList& shards, const CompiledQuery& query,
                    const SearchLimits& limits);

struct RepositoryListing {
  std::string name;
  std::string commit;
  std::int64_t documents = 0;
  std::int64_t content_bytes = 0;
  std::int64_t shards = 0;
};

// The repositories, by name, that the query selects: by their name alone
// when the query has only repository terms, else when one of their files
// matches. Shards of one repository name are listed together.
std::vector<RepositoryListing> list_repositories(const ShardList& shards,
                                                 const CompiledQuery& query);

}  // namespace dravik::zoekt
