// The list command: one line per registered repository, its indexed commit
// checked against the work tree's HEAD, and a work tree that differs from it;
// with none, how to index one.
#include <iostream>

#include "dravik/commands/commands.h"
#include "dravik/commands/registry_rows.h"
#include "dravik/foreman/abandoned_runs.h"
#include "dravik/foreman/work_tree.h"
#include "dravik/git/git.h"
#include "dravik/git/short_sha.h"
#include "dravik/registry/registry.h"

namespace dravik::commands {
namespace {

using registry::RunStatus;

// The mark before a stored status; "search-only" is the degraded status of
// older releases. A run that has published nothing yet earns no check mark.
const char* marker(const registry::RegisteredRepo& row) {
  const std::string& status = row.status;
  if (status == registry::text(RunStatus::failed)) return "✗";
  if (status == registry::text(RunStatus::degraded) || status == "search-only" ||
      status == registry::text(RunStatus::interrupted)) {
    return "◐";
  }
  if (status == registry::text(RunStatus::indexing) && or_dash(row.commit_sha) == "-") return "◌";
  return "✓";
}

// ", stale: HEAD at <12 hex>" when the work tree's HEAD is no longer the
// indexed commit; "" when it is, or when either cannot be told.
std::string staleness(const registry::RegisteredRepo& row) {
  const std::string indexed = or_dash(row.commit_sha);
  if (indexed == "-") return "";
  std::string head;
  try {
    head = git::head(row.path);
  } catch (const std::exception&) {
    return "";
  }
  return head == indexed ? "" : ", stale: HEAD at " + git::short_sha(head);
}

// ", dirty: <n> tracked files differ from HEAD" when the work tree differs
// from its HEAD (text search shows HEAD for those files); "" otherwise.
std::string dirtiness(const registry::RegisteredRepo& row) {
  if (or_dash(row.commit_sha) == "-") return "";
  const std::optional<foreman::DirtyFiles> dirty = foreman::dirty_files(row.path);
  if (!dirty || dirty->paths.empty()) return "";
  return ", dirty: " + foreman::tracked_files(dirty->paths.size(), "differs", "differ") +
         " from HEAD";
}

}  // namespace

int cmd_list(const Options&) {
  auto rows = read_registry([](registry::Registry& r) { return r.list(); });
  if (rows.empty()) {
    // Said on standard error: the listing itself stays empty for scripts.
    std::cerr << "no repositories indexed yet — index one with: dravik index <path>\n";
  }
  for (auto& stored : rows) {
    const registry::RegisteredRepo row = foreman::settled(std::move(stored));
    std::cout << row.slug << "\t" << marker(row) << " " << visible(row.status) << staleness(row)
              << dirtiness(row) << "\t" << visible(row.language) << "\t"
              << visible(or_dash(row.commit_sha)) << "\t" << visible(row.path);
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
