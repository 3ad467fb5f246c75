// The metadata file written beside each published versioned database.
//
// For the database "index-X.db" the metadata file is "index-X.metadata.json"
// in the same snapshot directory: one JSON object of which the keys
// "project", "repo", "branch", "commit_sha", "published_at", "generation"
// and "source_hash" are read. Stateless; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravik::keeper {

// One version's metadata as the file holds it. A key present with the JSON
// value null reads as nullopt (coordinates included); a value that is neither
// text nor null is kept as its JSON text.
struct IndexMetadata {
  std::optional<std::string> project{};
  std::optional<std::string> repo{};
  std::optional<std::string> branch{};
  std::optional<std::string> commit_sha{};
  std::optional<std::string> published_at{};
  std::optional<std::string> generation{};
  std::optional<std::string> source_hash{};

  bool operator==(const IndexMetadata&) const = default;
};

// The metadata of the version named by `pointer_content` (as read_pointer
// returns it; one trailing ".db" is dropped and ".metadata.json" appended).
// Absent coordinate keys fall back to the arguments, other absent keys to
// nullopt. Returns nullopt, never throwing, when the file is missing or
// unreadable, is not UTF-8 (a byte-order mark included), is not JSON, is JSON
// but no object, or when `pointer_content` is not a plain file name.
// Throws ValueError for unusable coordinates (see check_coordinates).
std::optional<IndexMetadata> read_metadata(std::string_view filestore_root,
                                           std::string_view project, std::string_view repo,
                                           std::string_view branch,
                                           std::string_view pointer_content);

}  // namespace dravik::keeper
