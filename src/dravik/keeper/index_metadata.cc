/*
 * Reads a published version's metadata file back into IndexMetadata, turning every problem with
 * the file itself into nullopt; only unusable coordinates throw.
 */
#include "dravik/keeper/index_metadata.h"

#include "dravik/base/json.h"
#include "dravik/base/text.h"
#include "dravik/keeper/snapshot_pointer.h"

namespace dravik::keeper {
namespace {

// An OsError from opening or reading counts as no metadata.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  try {
    return detail::read_file_if_present(path);
  } catch (const OsError&) {
    return std::nullopt;
  }
}

// Example: {"generation": 7} gives "7" and {"generation": null} gives nullopt, while a missing key
// gives `absent`.
std::optional<std::string> field(const Json& object, const char* key,
                                 std::optional<std::string> absent) {
  auto it = object.find(key);
  if (it == object.end()) return absent;
  if (it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return json::dump(*it);
}

}  // namespace

std::optional<IndexMetadata> read_metadata(std::string_view filestore_root,
                                           std::string_view project, std::string_view repo,
                                           std::string_view branch,
                                           std::string_view pointer_content) {
  check_coordinates(project, repo, branch);
  // With no '/' and no dot-only name, the metadata path stays a single entry of the snapshot
  // directory.
  if (!is_plain_file_name(pointer_content)) return std::nullopt;
  auto path = detail::index_dir(filestore_root, project, repo, branch) /
              metadata_file_name(pointer_content);
  std::error_code ignored;
  // A stat error counts as no regular file.
  if (!std::filesystem::is_regular_file(path, ignored)) return std::nullopt;
  auto content = read_whole_file(path);
  // A byte-order mark makes the text invalid JSON, as for any strict reader.
  if (!content || !text::is_valid_utf8(*content) || content->starts_with("\xEF\xBB\xBF")) {
    return std::nullopt;
  }
  Json object = Json::parse(*content, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;  // also a discarded (unparsable) value
  // Example: a file holding only {"commit_sha":"abc"} yields the three coordinates as passed and
  // nullopt for published_at, generation and source_hash.
  return IndexMetadata{
      .project = field(object, "project", std::string(project)),
      .repo = field(object, "repo", std::string(repo)),
      .branch = field(object, "branch", std::string(branch)),
      .commit_sha = field(object, "commit_sha", std::nullopt),
      .published_at = field(object, "published_at", std::nullopt),
      .generation = field(object, "generation", std::nullopt),
      .source_hash = field(object, "source_hash", std::nullopt),
  };
}

}  // namespace dravik::keeper
