// The records of one capture: CapturedFile per tracked stage-0 entry and the
// SourceManifest that holds them with the digest of their facts.
//
// Plain immutable values; safe to share between threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::declbase {

// The largest file, in bytes, that is hashed, copied and parsed.
inline constexpr std::size_t MAX_SOURCE_BYTES = 1048576;

// The reason of an eligible entry whose path holds neither a regular file
// nor a symbolic link (a FIFO, a socket, a device, a directory), followed by
// ": <what it is>", e.g. "not a regular file: a FIFO": it is never opened.
inline constexpr std::string_view NOT_REGULAR_REASON = "not a regular file";

// Invariants:
//   !in_scope: reason is "submodule", "symlink" or "ignored directory";
//     language, file_hash and source_path are absent.
//   in_scope, no language: reason "unsupported extension"; no hash, no copy.
//   in_scope, language, no hash: reason "file exceeds 1 MiB syntax limit",
//     or NOT_REGULAR_REASON and what the path holds.
//   file_hash set: in_scope, language set, no reason; source_path set when
//     the entry was captured with copies, unless git vouched for it (blob_id
//     set): its bytes are then that blob's (capture.h).
struct CapturedFile {
  std::string file_path{};                 // repository-relative, exactly as git lists it
  std::optional<std::string> file_hash{};  // lower-case hex SHA-256 of the bytes
  std::optional<std::string> language{};
  std::optional<std::filesystem::path> source_path{};  // the captured copy
  bool in_scope = false;
  std::optional<std::string> reason{};
  // With file_hash: the blob git's index held for the path when the
  // work-tree file held exactly its bytes, so that the hash stands for that
  // blob's bytes at this path; absent when git could not vouch for the file.
  std::optional<std::string> blob_id{};

  bool operator==(const CapturedFile&) const = default;
};

struct SourceManifest {
  std::vector<CapturedFile> entries{};  // git's listing order
  std::string source_hash{};            // lower-case hex SHA-256 of the source facts
  // Tracked paths that are not valid UTF-8, in git's order: no table can
  // hold them, so they have no entry (capture warns about each).
  std::vector<std::string> undecodable_paths{};
  // Tracked files missing from the work tree (deleted or moved without
  // telling git), in git's order: removed files, without an entry.
  std::vector<std::string> missing_paths{};
  // Tracked files in conflict (a merge or rebase stopped), in git's order:
  // captured as the work tree holds them, conflict markers and all.
  std::vector<std::string> unmerged_paths{};
  // Tracked files outside a sparse checkout whose blobs the clone lacks (a
  // partial clone fetches them on demand), in git's order: without an entry.
  // The others outside it are read from git's objects.
  std::vector<std::string> absent_blob_paths{};
  // What git said at capture, for the later stages that need the same
  // facts: its stage listing ("ls-files --stage -z", raw), and the tracked
  // paths whose work-tree files differed from the index ("diff-files").
  std::string stage_listing{};
  std::vector<std::string> modified_paths{};

  bool operator==(const SourceManifest&) const = default;
};

}  // namespace dravik::declbase
