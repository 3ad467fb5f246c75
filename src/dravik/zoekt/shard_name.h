// Names of shard files in a shard directory: "<repo>_v<format>.<nnnnn>.zoekt",
// written first as "<final name>.<pid>.tmp" and renamed when complete.
// In the repository part "%" and "/" are written as "%25" and "%2F", so any
// repository name gives one plain file name. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravik::zoekt {

// The shard format this program writes and reads (see shard_file.h).
inline constexpr int SHARD_FORMAT_VERSION = 1;

// "<escaped repo>_v<SHARD_FORMAT_VERSION>.<number, five digits>.zoekt".
// REQUIRES: repo is not empty; 0 <= number <= 99999.
std::string shard_file_name(std::string_view repo, int number);

// The temporary name a shard is written under before it is renamed to
// `final_name`: final_name + "." + the process id + ".tmp".
std::string temporary_shard_name(std::string_view final_name);

// Whether `file_name` is a finished shard of any format version: the name
// shape above, nothing before or after it.
bool is_shard_file_name(std::string_view file_name);

// Whether `file_name` is a finished shard, of any format version or number,
// of exactly the repository `repo` (a repository whose name merely begins
// with `repo` does not match).
bool is_shard_of(std::string_view file_name, std::string_view repo);

}  // namespace dravik::zoekt
