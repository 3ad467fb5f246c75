/*
 * Keeps slugs and repository paths one-to-one in the registry before an index run, only reading
 * rows and throwing IndexingError on a clash. resolve_slug_for_path reuses the slug of a row whose
 * stored path resolves to the repository; otherwise it derives a slug from the directory name and
 * checks that no other path holds it. The reject_ guards resolve each stored path and compare it
 * with an argument that is already resolved.
 */
#include "dravik/foreman/slug_guards.h"

#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/foreman/index_run.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

fs::path resolve_lenient(const fs::path& path) { return fs::weakly_canonical(fs::absolute(path)); }

std::string resolve_slug_for_path(registry::Registry& registry, const fs::path& repo_path) {
  const fs::path resolved = resolve_lenient(repo_path);
  for (const auto& row : registry.list()) {
    std::error_code ec;
    // A row whose stored path cannot be resolved is skipped instead of failing the lookup.
    fs::path stored = fs::weakly_canonical(fs::absolute(row.path, ec), ec);
    if (!ec && stored == resolved) return row.slug;
  }
  std::string slug = config::repo_slug(resolved.filename().string());
  reject_slug_bound_to_another_path(registry, slug, resolved);
  return slug;
}

void reject_duplicate_slug_for_path(registry::Registry& registry, const std::string& slug,
                                    const fs::path& repo_path) {
  for (const auto& row : registry.list()) {
    // A row under the same slug is not a duplicate, whatever its path.
    if (row.slug == slug) continue;
    std::error_code ec;
    fs::path stored = fs::weakly_canonical(fs::absolute(row.path, ec), ec);
    if (ec || stored != repo_path) continue;
    throw IndexingError(repo_path.string() + " is already indexed as " + text::quoted(row.slug) +
                        ". One slug per repo — run `dravik forget " + row.slug +
                        "` first, or reindex that slug instead.");
  }
}

void reject_slug_bound_to_another_path(registry::Registry& registry, const std::string& slug,
                                       const fs::path& repo_path) {
  auto row = registry.get(slug);
  if (!row) return;
  std::error_code ec;
  // canonical, unlike the lenient resolve, fails for a directory that no longer exists, so a slug
  // bound to a vanished path is not treated as a conflict.
  fs::path registered = fs::canonical(fs::absolute(row->path, ec), ec);
  if (ec || registered == repo_path) return;
  throw IndexingError(
      "slug " + text::quoted(slug) + " is already bound to " + registered.string() + ", not " +
      repo_path.string() + ". Index this repo under a different name with `dravik index " +
      repo_path.string() + " --slug <name>`, or run `dravik forget " + slug + "` first.");
}

}  // namespace dravik::foreman
