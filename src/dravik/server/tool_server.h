// The in-process tool-server layer: what the dashboard and the agent tools
// share in one process over one data root.
//
// A ToolServer owns the process's zoekt lifecycle handle (over the data
// root's shard directory; a server it starts is stopped at process exit),
// one cache of read-only connections to the live published snapshots, the
// index status service, the spawner of background index runs and the
// preparer of new snapshots of the repositories it answered for. It writes
// to disk only when zoekt().ensure_running() starts a server (its pidfile
// and log) and in spawn_index() (the registry file when it is missing, the
// launch record, the index log; then the spawned run). Semantic calls go
// through process_semantic_gate() (semantic_gate.h).
//
// Thread-safety: every member may be called from many threads at once; the
// zoekt handle, the connection cache and the spawner serialise what they
// must, the status service holds no state.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/base/json.h"
#include "dravik/keeper/connection_cache.h"
#include "dravik/registry/registered_repo.h"
#include "dravik/search/zoekt_lifecycle.h"
#include "dravik/server/index_spawner.h"
#include "dravik/server/index_status.h"
#include "dravik/server/snapshot_preparer.h"

namespace dravik::server {

class ToolServer {
 public:
  // `index_program`: the dravik program that spawn_index() starts.
  explicit ToolServer(const std::filesystem::path& data_root,
                      std::filesystem::path index_program = SELF_EXECUTABLE);
  ToolServer(const ToolServer&) = delete;
  ToolServer& operator=(const ToolServer&) = delete;
  // Closes the cached snapshot connections.
  ~ToolServer();

  const std::filesystem::path& data_root() const { return data_root_; }

  search::ZoektLifecycle& zoekt() { return zoekt_; }
  // The running zoekt-webserver's base URL, or nullopt when none answers
  // healthy (or its pidfile cannot be read). Never starts one.
  std::optional<std::string> zoekt_base_url_or_none() const;

  // A read-only connection to `slug`'s live published snapshot, or nullptr
  // when nothing is published for it or the slug is no plain name. Other
  // failures (an unreadable pointer, an open error) propagate. Callers may
  // share the connection between threads and never close it.
  std::shared_ptr<keeper::SnapshotConnection> scip_conn_or_none(std::string_view slug);
  // The commit of `slug`'s live snapshot, read from its pointer; nullopt when
  // nothing usable is published for it.
  std::optional<std::string> live_commit(std::string_view slug) const;

  // From now on, each new snapshot of `slug` has what resolving a name
  // builds of it built, and HEAD's lag behind it asked, as it goes live
  // (snapshot_preparer.h).
  void prepare_new_snapshots(const std::string& slug);

  const IndexStatusService& service() const { return service_; }

  // {"indexing": ...} for the row's background run (see indexing_fields.h),
  // the children this server spawned included.
  Json indexing_fields(const registry::RegisteredRepo& row, bool indexed);

  // Starts a detached index run of the work tree at `path` (see
  // IndexSpawner::spawn_index for the answer and the refusals).
  Json spawn_index(const std::string& path, std::optional<bool> semantic, std::optional<bool> scip);

  // What `slug`'s published snapshot offers, as the getIndexStatus tool
  // answers it: {"repo", "indexed"} and, when indexed, "commit",
  // "generation", "publishedAt", "freshness", "stale", "head", the dirty
  // work tree's fields (dirty_fields in index_status.h), then from
  // the snapshot row "scipState", "outlines", "definitions" (from SCIP or
  // the syntax baseline), "references", "calls", "types", "syntaxCounts",
  // then "semantic" (semantic_status.h) and "tools", what each tool answers
  // from (or "error" with the message when the snapshot cannot be read).
  Json get_index_status(std::string_view slug, const std::filesystem::path& repo_path);
  // The same answer from `status`, read by the caller through service().
  Json get_index_status(std::string_view slug, const IndexStatus& status);

 private:
  const std::filesystem::path data_root_;
  search::ZoektLifecycle zoekt_;
  keeper::IndexConnectionCache connections_;
  const IndexStatusService service_;
  IndexSpawner spawner_;
  // Last: its thread reads the members above.
  SnapshotPreparer preparer_;
};

// The process's tool server over the default data root, created on first
// use. Callers that hand work to other threads (a semantic call) keep a
// copy of the pointer, so the server lives as long as any of them.
std::shared_ptr<ToolServer> process_tool_server();

}  // namespace dravik::server
