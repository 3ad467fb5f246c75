// The list command: one line per registered repository, its indexed commit
// checked against the work tree's HEAD, a work tree that differs from it,
// SCIP data that follows, a first embedding not done, and what a status
// short of "indexed" stands for; with none, how to index one.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "dravik/base/named_list.h"
#include "dravik/base/sqlite.h"
#include "dravik/commands/commands.h"
#include "dravik/commands/registry_rows.h"
#include "dravik/commands/syntax_gaps.h"
#include "dravik/config/config.h"
#include "dravik/foreman/abandoned_runs.h"
#include "dravik/foreman/work_tree.h"
#include "dravik/git/git.h"
#include "dravik/git/short_sha.h"
#include "dravik/jobs/semantic_progress.h"
#include "dravik/keeper/publication.h"
#include "dravik/registry/registry.h"
#include "dravik/semantic/table_summary.h"
#include "dravik/server/scip_pending.h"

namespace dravik::commands {
namespace {

using registry::RunStatus;

// ", semantic in progress: <n>/<total> chunks embedded" while a first
// embedding runs, ", semantic behind: its table holds <n> of <total>
// chunks" once one stopped before it was done; "" when the vector table is
// whole, of an earlier commit, or absent with no embedding running. The
// counts are those status and getIndexStatus tell (the progress record and
// the partial table's summary), read without opening the table.
std::string partly_embedded(const registry::RegisteredRepo& row) {
  const std::optional<semantic::TableSummary> table =
      semantic::read_table_summary(config::lancedb_dir(), row.slug);
  const bool partial = table && table->chunks > 0 && table->expected_chunks;
  if (table && !partial) return "";
  if (const auto running = jobs::running_semantic_progress(row.slug, config::data_dir())) {
    return ", semantic in progress: " + std::to_string(running->chunks_done) + "/" +
           std::to_string(running->chunks_total) + " chunks embedded";
  }
  if (!partial) return "";
  return ", semantic behind: its table holds " + std::to_string(table->chunks) + " of " +
         std::to_string(*table->expected_chunks) + " chunks";
}

// ", SCIP pending: <n> file(s)" while the live snapshot's precise data follows
// its publication (status says since when, and what brings it); "" when it
// does not, or the snapshot cannot be read.
std::string scip_pending(const registry::RegisteredRepo& row) {
  try {
    const auto live = keeper::live_snapshot_path(row.slug, std::nullopt);
    if (!live) return "";
    auto db = sqlite::Database::open_readonly(*live, true);
    const auto pending = server::pending_scip(db, row.slug, row.language, config::data_dir());
    if (!pending) return "";
    return ", SCIP pending: " + std::to_string(pending->files) +
           (pending->files == 1 ? " file" : " files");
  } catch (const std::exception&) {
    return "";
  }
}

// The mark before a stored status; "search-only" is the degraded status of
// older releases. A run that has published nothing yet earns no check mark,
// nor does one whose first embedding is not done (`partly_embedded`).
const char* marker(const registry::RegisteredRepo& row, bool partly_embedded) {
  const std::string& status = row.status;
  if (status == registry::text(RunStatus::failed)) return "✗";
  if (status == registry::text(RunStatus::degraded) || status == "search-only" ||
      status == registry::text(RunStatus::interrupted) || partly_embedded) {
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

// What a "partial" row's snapshot lacks: the files that did not parse
// cleanly, named as such ("1 of 1668 files parsed partly (a.go)"), or
// SCIP data without navigable positions; "" when the snapshot cannot be
// read.
std::string partial_gaps(const registry::RegisteredRepo& row) {
  const std::optional<SyntaxGaps> read = read_syntax_gaps(row.slug);
  if (!read || !read->counts) return "";
  const declbase::CoverageCounts& counts = *read->counts;
  const std::optional<foreman::RunSummary>& gaps = read->files;
  const std::int64_t total =
      counts.parsed + counts.partial + counts.failed + counts.skipped + counts.unsupported;
  // The paths named after a count, at most.
  constexpr std::size_t kNamed = 2;
  std::vector<std::string> parts;
  const auto told = [&](std::int64_t count, const char* how, const foreman::NamedFiles* named) {
    if (count == 0) return;
    std::string part = std::to_string(count) + " of " + std::to_string(total) + " files " + how;
    if (named && !named->first.empty()) {
      std::vector<std::string> paths;
      for (const auto& [path, reason] : named->first) paths.push_back(path);
      part += " (" + text::first_and_ellipsis(paths, kNamed, static_cast<std::size_t>(count)) + ")";
    }
    parts.push_back(std::move(part));
  };
  told(counts.partial, "parsed partly", gaps ? &gaps->partial : nullptr);
  told(counts.failed, "did not parse", gaps ? &gaps->failed : nullptr);
  told(counts.skipped, "skipped", nullptr);
  if (parts.empty()) return "the SCIP data holds no navigable positions";
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace

int cmd_list(const Options&) {
  auto rows = read_registry([](registry::Registry& r) { return r.list(); });
  if (rows.empty()) {
    // Said on standard error: the listing itself stays empty for scripts.
    std::cerr << "note: no repositories indexed yet — index one with: dravik index <path>\n";
  }
  for (auto& stored : rows) {
    const registry::RegisteredRepo row = foreman::settled(std::move(stored));
    const std::string embedding = partly_embedded(row);
    std::cout << row.slug << "\t" << marker(row, !embedding.empty()) << " " << visible(row.status)
              << staleness(row) << dirtiness(row) << scip_pending(row) << embedding << "\t"
              << visible(row.language) << "\t" << visible(or_dash(row.commit_sha)) << "\t"
              << visible(row.path);
    if (row.status == registry::text(RunStatus::failed) ||
        row.status == registry::text(RunStatus::degraded) ||
        row.status == registry::text(RunStatus::interrupted)) {
      std::cout << "\t" << visible(reason_or_status(row));
    } else if (row.status == registry::text(RunStatus::partial)) {
      if (const std::string gaps = partial_gaps(row); !gaps.empty()) {
        std::cout << "\t" << visible(gaps);
      }
    }
    std::cout << "\n";
  }
  return 0;
}

}  // namespace dravik::commands
