// One slug per repository path and one path per slug.
//
// The guards read the registry and never write it; they throw IndexingError
// with a message naming the command that resolves the conflict. Paths given
// to the guards are already resolved; stored paths are resolved before they
// are compared (rows of older versions may hold unresolved ones).
#pragma once

#include <filesystem>
#include <string>

#include "dravik/registry/registry.h"

namespace dravik::foreman {

// The slug an index run of `repo_path` should use: the slug of the first row
// whose path resolves to the same directory, else the slug derived from the
// directory name (after the path-per-slug guard). Throws IndexingError or
// ValueError (no usable slug).
std::string resolve_slug_for_path(registry::Registry& registry,
                                  const std::filesystem::path& repo_path);

// Throws when another slug is registered for `repo_path`.
void reject_duplicate_slug_for_path(registry::Registry& registry, const std::string& slug,
                                    const std::filesystem::path& repo_path);
// Throws when `slug` is registered for another existing directory.
void reject_slug_bound_to_another_path(registry::Registry& registry, const std::string& slug,
                                       const std::filesystem::path& repo_path);

// Absolute, links followed, "." and ".." removed; missing components are
// kept as plain names.
std::filesystem::path resolve_lenient(const std::filesystem::path& path);

}  // namespace dravik::foreman
