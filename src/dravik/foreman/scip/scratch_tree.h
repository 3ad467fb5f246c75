// Laying tracked files out in a scratch tree that an indexer reads instead
// of the working tree (the Python and the TypeScript trees): a file at its
// repository path, linked to the run's captured copy or copied from the
// working tree. Runs on the caller's thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dravik::foreman {

// The working tree's bytes of the tracked regular file `rel_path`; nullopt
// when it is gone, unreadable, outside the repository or larger than `limit`.
std::optional<std::string> read_tracked(const std::filesystem::path& repo_path,
                                        const std::string& rel_path, std::size_t limit);

// The line (with its line feed) that tells which tracked files over the
// syntax layer's size limit the tree of `indexer` left out, naming the first
// few; "" for none.
std::string left_out_warning(const std::string& slug, const std::string& indexer,
                             const std::vector<std::string>& paths);

// Puts `captured_copy` at `destination`: a hard link, or a copy where the
// file system refuses links. Throws OsError (std::filesystem_error).
void place_file(const std::filesystem::path& destination,
                const std::filesystem::path& captured_copy);

// Writes `bytes` as a new file at `destination`, replacing (not writing
// through) a file or link already there. Throws OsError.
void write_tree_file(const std::filesystem::path& destination, const std::string& bytes);

}  // namespace dravik::foreman
