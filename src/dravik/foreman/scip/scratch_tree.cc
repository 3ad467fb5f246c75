/*
 * Helpers for laying tracked files into a scratch tree that an indexer reads. They read a tracked
 * file from the working tree under a size cap, word the warning about files left out for size, and
 * place each file either as a hard link to a captured copy or as a fresh write. write_tree_file
 * removes whatever is at the destination before writing, so a path that place_file linked gets a
 * new file instead of changing the captured copy behind the link.
 */
#include "dravik/foreman/scip/scratch_tree.h"

#include "dravik/base/error.h"
#include "dravik/base/file_copy.h"
#include "dravik/base/named_list.h"
#include "dravik/declbase/manifest.h"
#include "dravik/declbase/safe_path.h"
#include "dravik/declbase/source_file.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

std::optional<std::string> read_tracked(const fs::path& repo_path, const std::string& rel_path,
                                        std::size_t limit) {
  try {
    std::string bytes = declbase::detail::read_regular_file(
        declbase::detail::resolve_safe(repo_path, rel_path), limit);
    // A result longer than `limit` counts as too large and gives nullopt, not truncated bytes; any
    // dravik Error while resolving or reading gives nullopt too.
    if (bytes.size() > limit) return std::nullopt;
    return bytes;
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string left_out_warning(const std::string& slug, const std::string& indexer,
                             const std::vector<std::string>& paths) {
  if (paths.empty()) return "";
  constexpr std::size_t kNamed = 5;
  const std::string named = text::first_and_more(paths, kNamed, paths.size());
  // MAX_SOURCE_BYTES >> 20 turns the byte limit into whole MiB, rounding down.
  return "warning: " + slug + ": " + indexer + " leaves out " + std::to_string(paths.size()) +
         (paths.size() == 1 ? " tracked file" : " tracked files") + " over " +
         std::to_string(declbase::MAX_SOURCE_BYTES >> 20) + " MiB, as the syntax layer does (" +
         named + ")\n";
}

void place_file(const fs::path& destination, const fs::path& captured_copy) {
  fs::create_directories(destination.parent_path());
  std::error_code link_failed;
  fs::create_hard_link(captured_copy, destination, link_failed);
  // A failed link, for example across file systems, falls back to copying the bytes.
  if (link_failed) copy_file_bytes(captured_copy, destination);
}

void write_tree_file(const fs::path& destination, const std::string& bytes) {
  fs::create_directories(destination.parent_path());
  // A hard link to a captured copy must keep the copy's bytes.
  fs::remove(destination);
  declbase::detail::write_file_bytes(destination, bytes);
}

}  // namespace dravik::foreman
