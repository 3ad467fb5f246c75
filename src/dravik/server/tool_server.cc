/*
 * Gathers, over one data root, the pieces that the dashboard and the agent tools share: the zoekt
 * handle, the connection cache, the status service, the spawner and the preparer. get_index_status
 * builds the getIndexStatus answer in layers. First come the status service's snapshot fields.
 * Then it reads the published snapshot through one cached connection, and turns its SCIP and
 * syntax facts into per-tool sources. A failure while reading the snapshot is returned as an
 * "error" field rather than thrown. process_tool_server hands every caller the same shared
 * instance.
 */
#include "dravik/server/tool_server.h"

#include "dravik/config/config.h"
#include "dravik/declbase/snapshot_facts.h"
#include "dravik/declbase/tables.h"
#include "dravik/foreman/run_summary.h"
#include "dravik/foreman/zoekt/reuse.h"
#include "dravik/keeper/publication.h"
#include "dravik/keeper/snapshot_pointer.h"
#include "dravik/registry/registry.h"
#include "dravik/server/indexing_fields.h"
#include "dravik/server/language_capabilities.h"
#include "dravik/server/scip_pending.h"
#include "dravik/server/semantic_status.h"
#include "dravik/server/snapshot_lag.h"
#include "dravik/server/symbol_resolution.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"

namespace dravik::server {
namespace {

// A missing counts row becomes JSON null, so "syntaxCounts" is always present in an indexed
// answer.
Json counts_json(const std::optional<declbase::CoverageCounts>& counts) {
  if (!counts) return nullptr;
  return {{"parsed", counts->parsed},
          {"partial", counts->partial},
          {"failed", counts->failed},
          {"skipped", counts->skipped},
          {"unsupported", counts->unsupported}};
}

// The language `slug` is indexed as; "" when its row cannot be read.
std::string registered_language(const std::filesystem::path& data_root, std::string_view slug) {
  try {
    const std::filesystem::path file = config::registry_db(data_root);
    std::error_code missing;
    // The error_code overload turns an unreadable directory into false instead of throwing, so a
    // missing registry yields "" just as a missing row does.
    if (!std::filesystem::exists(file, missing)) return "";
    const auto row = registry::Registry::open_readonly(file).get(std::string(slug));
    return row ? row->language : "";
  } catch (const std::exception&) {
    return "";
  }
}

// What each tool that reads the snapshot answers from: "syntax", "scip",
// both, "zoekt", "semantic", or null when it cannot answer.
Json tool_sources(const declbase::SnapshotFacts& facts, bool syntax, bool shards, bool semantic) {
  // Joins the two sources for one tool. For example, SCIP definitions plus a syntax baseline give
  // "syntax+scip". References, calls, types and blastRadius pass false for syntax, so they can
  // only answer from SCIP.
  auto from = [](bool scip, bool syntax) -> Json {
    if (scip && syntax) return "syntax+scip";
    if (scip) return "scip";
    if (syntax) return "syntax";
    return nullptr;
  };
  return {{"documentSymbols", from(facts.scip_outlines, syntax)},
          {"goToDefinition", from(facts.scip_definitions, syntax)},
          {"findReferences", from(facts.scip_references, false)},
          {"callHierarchy", from(facts.scip_calls, false)},
          {"typeHierarchy", from(facts.scip_types, false)},
          {"searchCode", shards ? Json("zoekt") : Json(nullptr)},
          {"semanticSearch", semantic ? Json("semantic") : Json(nullptr)},
          {"blastRadius", from(facts.scip_references, false)}};
}

}  // namespace

// Members are built in declaration order. The preparer's callback uses *this through
// open_repo_snapshot, so it relies on every member declared before it.
ToolServer::ToolServer(const std::filesystem::path& data_root, std::filesystem::path index_program)
    : data_root_(data_root),
      zoekt_(config::zoekt_dir(data_root), data_root),
      connections_(data_root.string()),
      service_(data_root),
      spawner_(data_root, std::move(index_program)),
      preparer_([this](const std::string& slug) {
        // Every std::exception is swallowed here, so a snapshot that cannot be prepared never
        // escapes the callback.
        try {
          const RepoSnapshot snapshot = open_repo_snapshot(*this, slug);
          snapshot.conn->use([&](sqlite::Database& db) { prepare_name_resolution(db, snapshot); });
          // What git tells of HEAD against the new snapshot, asked now
          // rather than by the first call on it.
          snapshot_lag(*this, snapshot.repo);
        } catch (const std::exception&) {
          // The first call builds what this could not.
        }
      }) {}

void ToolServer::prepare_new_snapshots(const std::string& slug) {
  // Only the slug varies; the project and branch are the fixed config constants, the same ones
  // scip_conn_or_none uses.
  preparer_.follow(slug, config::snapshot_dir(data_root_, config::PROJECT, slug, config::BRANCH));
}

// Cached connections are closed explicitly before the members are destroyed.
ToolServer::~ToolServer() { connections_.close_all(); }

std::optional<std::string> ToolServer::zoekt_base_url_or_none() const {
  // Any std::exception from the lifecycle handle is reported as "no server", so callers need only
  // one check.
  try {
    return zoekt_.base_url_if_running();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::shared_ptr<keeper::SnapshotConnection> ToolServer::scip_conn_or_none(std::string_view slug) {
  // Only these two errors become nullptr; any other exception reaches the caller. The second
  // element of the returned pair is ignored.
  try {
    return connections_.get_connection(config::PROJECT, slug, config::BRANCH).first;
  } catch (const keeper::IndexNotFoundError&) {
    return nullptr;
  } catch (const ValueError&) {
    return nullptr;
  }
}

std::optional<std::string> ToolServer::live_commit(std::string_view slug) const {
  return keeper::live_snapshot_commit(slug, data_root_);
}

Json ToolServer::indexing_fields(const registry::RegisteredRepo& row, bool indexed) {
  return server::indexing_fields(row.slug, spawner_.job_state(row, indexed), data_root_);
}

Json ToolServer::spawn_index(const std::string& path, std::optional<bool> semantic,
                             std::optional<bool> scip) {
  return spawner_.spawn_index(path, semantic, scip);
}

Json ToolServer::get_index_status(std::string_view slug, const std::filesystem::path& repo_path) {
  // The path overload asks the status service for the status, then shares the answer-building code
  // with the overload below.
  return get_index_status(slug, service_.get_index_status(slug, repo_path));
}

Json ToolServer::get_index_status(std::string_view slug, const IndexStatus& status) {
  Json answer = {{"repo", std::string(slug)}, {"indexed", status.indexed}};
  // An unindexed repository gets only "repo" and "indexed".
  if (!status.indexed) return answer;
  if (const auto& snapshot = status.snapshot) {
    answer["commit"] = or_null(snapshot->commit);
    answer["generation"] = or_null(snapshot->generation);
    answer["publishedAt"] = or_null(snapshot->published_at);
    answer["freshness"] = freshness_value(snapshot->freshness);
    answer["stale"] = snapshot->stale;
    answer["head"] = or_null(snapshot->head);
    // The dirty work tree's fields are merged into the top level of the answer, not nested under a
    // key.
    answer.update(dirty_fields(*snapshot));
  }
  try {
    auto conn = scip_conn_or_none(slug);
    // The status said indexed, but no snapshot is published. The answer is downgraded, and the
    // snapshot fields already set stay in it.
    if (!conn) {
      answer["indexed"] = false;
      return answer;
    }
    std::optional<std::string> partial_scip;
    std::optional<foreman::RunSummary> summary;
    std::optional<PendingScip> pending;
    // Read outside the connection callback; it is "" when the registry row cannot be read.
    const std::string language = registered_language(data_root_, slug);
    // All snapshot reads happen in one callback. The run summary and pending SCIP are read only
    // when syntax tables exist, so older snapshots leave them empty.
    auto facts = conn->use([&](sqlite::Database& db) {
      partial_scip = declbase::partial_python_scip_coverage(db);
      if (declbase::has_syntax_tables(db)) {
        summary = foreman::read_run_summary(db);
        pending = pending_scip(db, slug, language, data_root_);
      }
      return declbase::read_snapshot_facts(db);
    });
    // Syntax counts as usable when any file parsed fully or in part. For example, parsed 0 and
    // partial 3 gives true, and missing counts give false.
    const bool syntax =
        facts.syntax_counts && facts.syntax_counts->parsed + facts.syntax_counts->partial > 0;
    answer["scipState"] = facts.scip_state;
    if (pending) answer["scipPending"] = pending_scip_status(*pending);
    answer["outlines"] = facts.scip_outlines || syntax;
    answer["definitions"] = facts.scip_definitions || syntax;
    answer["references"] = facts.scip_references;
    answer["calls"] = facts.scip_calls;
    answer["types"] = facts.scip_types;
    answer["syntaxCounts"] = counts_json(facts.syntax_counts);
    if (partial_scip) answer["scipCoverage"] = *partial_scip;
    const Json semantic = semantic_status(slug, data_root_);
    answer["semantic"] = semantic;
    std::error_code missing;
    const bool shards =
        std::filesystem::exists(foreman::shard_record_path(std::string(slug), data_root_), missing);
    answer["tools"] = tool_sources(facts, syntax, shards, semantic["available"].get<bool>());
    if (summary) {
      // The summary is completed with the snapshot's SCIP state and the registered language before
      // language_capabilities reads it.
      summary->scip_state = facts.scip_state;
      summary->repository_language = language;
      answer["languages"] =
          language_capabilities(*summary, shards, semantic["available"].get<bool>());
      answer["syntaxGaps"] = syntax_gaps(*summary);
    }
  } catch (const std::exception& e) {
    // Fields set before the failure stay in the answer next to the message.
    answer["error"] = e.what();
  }
  return answer;
}

std::shared_ptr<ToolServer> process_tool_server() {
  // A function-local static is initialised once, even when several threads reach it at the same
  // time. The returned copies keep the server alive while any caller holds one.
  static const std::shared_ptr<ToolServer> server =
      std::make_shared<ToolServer>(config::data_dir());
  return server;
}

}  // namespace dravik::server
