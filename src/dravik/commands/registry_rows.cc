#include "dravik/commands/registry_rows.h"

#include <iostream>

namespace dravik::commands {

std::optional<registry::RegisteredRepo> registered_row_or_report(
    const std::optional<std::string>& name) {
  std::string slug;
  try {
    slug = config::repo_slug(name.value_or(""));
  } catch (const ValueError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return std::nullopt;
  }
  auto row = read_registry([&](registry::Registry& r) { return r.get(slug); });
  if (!row) std::cerr << "error: no such repo: " << slug << "\n";
  return row;
}

std::string or_dash(const std::optional<std::string>& value) {
  return value && !value->empty() ? *value : "-";
}

std::string reason_or_status(const registry::RegisteredRepo& row) {
  return row.status_reason && !row.status_reason->empty() ? *row.status_reason : row.status;
}

}  // namespace dravik::commands
