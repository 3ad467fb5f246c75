/*
 * Turns a slug given on the command line into a settled registry row, or into an error line on
 * standard error. It also shapes row fields for printing: or_dash for empty values,
 * reason_or_status for failures, and visible for terminal-safe text.
 */
#include "dravik/commands/registry_rows.h"

#include <iostream>

#include "dravik/base/text.h"
#include "dravik/foreman/abandoned_runs.h"

namespace dravik::commands {

std::optional<registry::RegisteredRepo> registered_row_or_report(
    const std::optional<std::string>& name) {
  std::string slug;
  try {
    // A missing name is passed to repo_slug as the empty string; a ValueError from it is reported
    // and yields nullopt.
    slug = config::repo_slug(name.value_or(""));
  } catch (const ValueError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return std::nullopt;
  }
  // Without a registry file, read_registry returns nullopt, which is reported as "no such repo" as
  // well.
  auto row = read_registry([&](registry::Registry& r) { return r.get(slug); });
  if (!row) {
    std::cerr << "error: no such repo: " << slug << "\n";
    return row;
  }
  return foreman::settled(std::move(*row));
}

std::string or_dash(const std::optional<std::string>& value) {
  return value && !value->empty() ? *value : "-";
}

std::string reason_or_status(const registry::RegisteredRepo& row) {
  return row.status_reason && !row.status_reason->empty() ? *row.status_reason : row.status;
}

std::string visible(const std::string& text) {
  std::string out;
  // Tab and printable code points are kept. Any other code point is replaced by its quoted form
  // with the first and last characters dropped, leaving only the escape text.
  for (char32_t cp : text::code_points(text)) {
    if (cp == '\t' || text::is_printable(cp)) {
      text::append_utf8(out, cp);
    } else {
      std::string quoted = text::quoted(text::to_utf8(std::u32string(1, cp)));
      out += quoted.substr(1, quoted.size() - 2);
    }
  }
  return out;
}

}  // namespace dravik::commands
