// The real zoekt programs for the search tests: zoekt-git-index and
// zoekt-webserver as setup.sh installs them (found on PATH).
//
// index_as() builds the shards of a git repository under a repository name of
// the test's choice, the way the indexing run does: through a symbolic link
// named after it, since the indexer names a repository after the path it is
// given.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dravik/base/process.h"

namespace dravik::search::testing_zoekt {

namespace fs = std::filesystem;

// Indexes `repo` into `shards` as the repository `name`; the link goes into
// `links`. Returns the indexer's standard error.
inline std::string index_as(const fs::path& repo, const std::string& name, const fs::path& shards,
                            const fs::path& links) {
  fs::create_directories(links);
  const fs::path link = links / name;
  fs::remove(link);
  fs::create_directory_symlink(fs::absolute(repo), link);
  const auto result = process::run({"zoekt-git-index", "-index", shards.string(),
                                    "-incremental=false", "-submodules=false", link.string()});
  EXPECT_EQ(result.exit_code, 0) << result.stderr_data;
  return result.stderr_data;
}

}  // namespace dravik::search::testing_zoekt
