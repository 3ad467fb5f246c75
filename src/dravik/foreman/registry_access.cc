/*
 * Turns a command's optional slug into its registry row, printing an error and returning nullopt
 * when the slug is rejected or the repo is unknown.
 */
#include "dravik/foreman/registry_access.h"

#include <iostream>

namespace dravik::foreman {

std::optional<registry::RegisteredRepo> registered_row_or_report(
    const std::optional<std::string>& name) {
  std::string slug;
  try {
    slug = config::repo_slug(name.value_or(""));
  } catch (const ValueError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return std::nullopt;
  }
  auto row = with_registry([&](registry::Registry& r) { return r.get(slug); });
  if (!row) std::cerr << "error: no such repo: " << slug << "\n";
  return row;
}

}  // namespace dravik::foreman
