/*
 * Turns the repository an agent names into what a tool works on: the registry row, the live
 * snapshot with the kinds of tables it carries, and file arguments made relative to the working
 * tree. Opening by slug goes through registered_repo and then the row overload. That overload asks
 * the ToolServer for the snapshot connection and reads table presence, pending SCIP state and the
 * unbuilt-Java state in one use call. It then calls prepare_new_snapshots. require_scip and
 * repo_relative_path check what those calls returned and refuse with a ToolInputError.
 */
#include "dravik/server/tool_repo.h"

#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/declbase/tables.h"
#include "dravik/git/short_sha.h"
#include "dravik/registry/registry.h"
#include "dravik/server/registry_rows.h"
#include "dravik/server/repo_path.h"
#include "dravik/server/tool_server.h"

namespace dravik::server {
namespace {

namespace fs = std::filesystem;

// Throws every time, so callers go on after it knowing the row exists.
[[noreturn]] void no_such_repo(std::string_view slug) {
  throw ToolInputError("no such repo: " + text::quoted(slug) +
                       " — getIndexStatus without arguments lists the indexed repositories, and "
                       "indexRepo indexes another");
}

// An absolute `path` inside the working tree, relative to it; any other
// text unchanged (the confinement refuses what is left absolute).
std::string strip_root(const fs::path& root, const std::string& path) {
  // Only text that starts with "/" is tried against the root; a relative or empty path passes
  // through unchanged.
  if (path.empty() || path[0] != '/') return path;
  std::error_code error;
  // When resolving links fails, the second base below is just the root again.
  fs::path canonical = fs::weakly_canonical(root, error);
  // Both the root as written and the root with its links resolved are tried. With root "/home/r",
  // the path "/home/r/src/a.c" becomes "src/a.c" either way.
  for (const fs::path& base : {root.lexically_normal(), error ? root : canonical}) {
    const fs::path relative = fs::path(path).lexically_normal().lexically_relative(base);
    // An empty result, or one that climbs with "..", lies outside this base. The root itself gives
    // ".", which repo_relative_path refuses later.
    if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
  }
  return path;
}

}  // namespace

registry::RegisteredRepo registered_repo(const ToolServer& tools, std::string_view slug) {
  // An empty slug is refused without reading the registry.
  if (slug.empty()) no_such_repo(slug);
  std::optional<registry::RegisteredRepo> row =
      registry_row(config::registry_db(tools.data_root()), slug);
  if (!row) no_such_repo(slug);
  return *row;
}

RepoSnapshot open_repo_snapshot(ToolServer& tools, std::string_view slug) {
  return open_repo_snapshot(tools, registered_repo(tools, slug));
}

RepoSnapshot open_repo_snapshot(ToolServer& tools, registry::RegisteredRepo repo) {
  RepoSnapshot snapshot;
  snapshot.repo = std::move(repo);
  snapshot.conn = tools.scip_conn_or_none(snapshot.repo.slug);
  // A null connection means the repository is registered but has no published snapshot.
  if (!snapshot.conn) {
    throw ToolInputError("repo " + text::quoted(snapshot.repo.slug) +
                         " has no published snapshot — indexRepo with repo_path " +
                         text::quoted(snapshot.repo.path) +
                         " indexes it, and getIndexStatus follows the run");
  }
  // All reads run in one use call on one connection, so the flags describe the same snapshot.
  snapshot.conn->use([&](sqlite::Database& db) {
    snapshot.has_scip = declbase::has_scip_tables(db);
    snapshot.has_syntax = declbase::has_syntax_tables(db);
    // Pending SCIP state is looked for only beside syntax tables. Without them, require_scip gives
    // the message that there is no SCIP data at all.
    if (snapshot.has_syntax) {
      snapshot.pending =
          pending_scip(db, snapshot.repo.slug, snapshot.repo.language, tools.data_root());
    }
    snapshot.unbuilt = unbuilt_java(db);
  });
  // Reached only after the snapshot opened and was read; a missing snapshot has thrown already.
  tools.prepare_new_snapshots(snapshot.repo.slug);
  return snapshot;
}

void require_scip(const RepoSnapshot& snapshot, std::string_view tool) {
  if (snapshot.has_scip) return;
  // A pending SCIP stage gets the message to wait. Any other case falls through to the message
  // below.
  if (const auto& pending = snapshot.pending) {
    throw ToolInputError(std::string(tool) + " needs SCIP data — precise navigation of the " +
                         "snapshot of " + git::short_sha(pending->commit) + " of " +
                         text::quoted(snapshot.repo.slug) + " follows its publication (" +
                         scip_run_text(*pending) +
                         "); ask again once getIndexStatus says scipState \"available\" — "
                         "meanwhile goToDefinition and documentSymbols answer from the syntax "
                         "outlines, and searchCode finds the name's uses as text");
  }
  throw ToolInputError(std::string(tool) + " needs SCIP data — the snapshot of " +
                       text::quoted(snapshot.repo.slug) +
                       " has none (its language has no SCIP indexer, or the SCIP stage was off or "
                       "failed: getIndexStatus with repo " +
                       text::quoted(snapshot.repo.slug) +
                       " tells which); goToDefinition and documentSymbols answer from the syntax "
                       "outlines, and searchCode finds the name's uses as text");
}

std::string repo_relative_path(const registry::RegisteredRepo& repo, const std::string& path) {
  const std::string rel = strip_root(repo.path, path);
  // The path is checked against the registered working tree after an absolute prefix is stripped.
  const ConfinedPath confined = confine_to_repo(repo.path, rel);
  if (confined.verdict == PathVerdict::invalid) {
    throw ToolInputError("invalid path " + text::quoted(path) +
                         " — give a path relative to the repository root");
  }
  if (confined.verdict == PathVerdict::escapes) {
    throw ToolInputError("path escapes repo root: " + path);
  }
  // "." names the root itself: an empty relative path or the root's own absolute path.
  if (confined.relative == ".") {
    throw ToolInputError("path " + text::quoted(path) + " is the repository root, not a file");
  }
  // Separators are written as "/" whatever the platform uses.
  return confined.relative.generic_string();
}

}  // namespace dravik::server
