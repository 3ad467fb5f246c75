// The list command: one line per registered repository.
#include <iostream>

#include "dravik/commands/commands.h"
#include "dravik/commands/registry_rows.h"
#include "dravik/foreman/abandoned_runs.h"
#include "dravik/registry/registry.h"

namespace dravik::commands {
namespace {

using registry::RunStatus;

// The mark before a stored status; "search-only" is the degraded status of
// older releases.
const char* marker(const std::string& status) {
  if (status == registry::text(RunStatus::failed)) return "✗";
  if (status == registry::text(RunStatus::degraded) || status == "search-only" ||
      status == registry::text(RunStatus::interrupted)) {
    return "◐";
  }
  return "✓";
}

}  // namespace

int cmd_list(const Options&) {
  auto rows = read_registry([](registry::Registry& r) { return r.list(); });
  for (auto& stored : rows) {
    const registry::RegisteredRepo row = foreman::settled(std::move(stored));
    std::cout << row.slug << "\t" << marker(row.status) << " " << visible(row.status) << "\t"
              << visible(row.language) << "\t" << visible(or_dash(row.commit_sha)) << "\t"
              << visible(row.path);
    if (row.status == registry::text(RunStatus::failed) ||
        row.status == registry::text(RunStatus::degraded) ||
        row.status == registry::text(RunStatus::interrupted)) {
      std::cout << "\t" << visible(reason_or_status(row));
    }
    std::cout << "\n";
  }
  return 0;
}

}  // namespace dravik::commands
