/*
 * Runs one language's SCIP indexer on a repository and turns the outcome into a ScipAttempt. It
 * checks program versions, has the indexer write index.scip in the scratch directory, rewrites
 * that index with each document's import statements, converts it to index.db with scip
 * expt-convert, and checks that the result holds SCIP tables. A missing program makes the attempt
 * unavailable; an indexer or conversion error makes it failed, with its first nonblank line as the
 * reason. It also decides whether a watched run skips SCIP because it already failed at the same
 * head.
 */
#include "dravik/foreman/scip_attempt.h"

#include "dravik/base/sqlite.h"
#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/declbase/tables.h"
#include "dravik/foreman/import_statements.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/language.h"
#include "dravik/foreman/scip_commands.h"
#include "dravik/foreman/scip_relationships.h"
#include "dravik/foreman/steps.h"
#include "dravik/syntax/parser_pool.h"
#include "dravik/unpacker/index_rewrite.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// Checked after conversion, because expt-convert can exit 0 and still leave no SCIP tables.
bool has_documents_table(const fs::path& db_path) {
  sqlite::Database db = sqlite::Database::open(db_path);
  return declbase::has_scip_tables(db);
}

}  // namespace

// True only when chunks and mentions both hold a row; a count query that yields no row counts as
// 0.
bool index_has_navigation_data(sqlite::Database& conn) {
  auto count = [&](const char* sql) {
    auto stmt = conn.prepare(sql);
    return stmt.step() ? stmt.column_int64(0) : 0;
  };
  auto chunks = count("SELECT COUNT(*) FROM chunks");
  auto mentions = count("SELECT COUNT(*) FROM mentions");
  return chunks > 0 && mentions > 0;
}

// Returns the line unstripped; empty or all-blank text gives nullopt.
std::optional<std::string> first_nonblank_line(const std::string& text) {
  for (auto& line : text::splitlines(text)) {
    if (!text::strip(line).empty()) return line;
  }
  return std::nullopt;
}

ScipAttempt attempt_from_text(const std::string& text, registry::ScipState state,
                              const std::optional<std::string>& fallback_reason) {
  // The reason prefers the text's first nonblank line, then a nonempty fallback, then the state's
  // own name. For example, empty text with state failed and no fallback gives the text of failed.
  auto reason = first_nonblank_line(text);
  if (!reason) {
    reason = (fallback_reason && !fallback_reason->empty()) ? *fallback_reason
                                                            : std::string(registry::text(state));
  }
  return ScipAttempt{state, reason, text, std::nullopt};
}

ScipAttempt attempt_from_exception(const std::exception& error, registry::ScipState state) {
  // The exception's kind name is the reason when what() holds only blank lines.
  return attempt_from_text(error.what(), state, kind_name(error));
}

ScipAttempt attempt_scip(const fs::path& repo_path, const std::string& language,
                         const std::optional<std::string>& scheme, const std::string& slug,
                         const fs::path& scratch,
                         const std::unordered_set<std::string>& documents) {
  // A missing or mismatched program version makes the attempt unavailable before anything runs.
  try {
    check_scip_version();
    if (language == "swift") check_scip_swift_version();
  } catch (const IndexingError& e) {
    return attempt_from_exception(e, registry::ScipState::unavailable);
  }

  auto base = indexer_for(language);
  // A language without an indexer throws instead of returning an attempt.
  if (!base) throw ValueError("no SCIP indexer for the language " + text::quoted(language));
  Command indexer_cmd = *base;
  if (language == "swift") {
    indexer_cmd = swift_indexer_cmd(indexer_cmd, repo_path, scheme, config::swift_cache_dir(slug));
  }
  const fs::path scip_path = scratch / "index.scip";
  const fs::path db_path = scratch / "index.db";

  try {
    Command cmd = indexer_cmd;
    cmd.insert(cmd.end(), {"--output", scip_path.string()});
    std::map<std::string, std::string> env;
    if (language == "java") env = java_indexer_env();
    // The indexer's own temporary files live and die with the run's scratch,
    // also when the run is killed (the next run sweeps the scratch).
    const fs::path indexer_tmp = scratch / "tmp";
    fs::create_directories(indexer_tmp);
    // Set after the Java environment, so it replaces any TMPDIR that the Java environment sets.
    env["TMPDIR"] = indexer_tmp.string();
    run_step(cmd, repo_path, indexer_cmd[0] + " index", env);
    // An indexer that exits 0 without writing the file is left to the
    // converter, which reports it.
    if (fs::exists(scip_path)) {
      syntax::ParserPool pool;
      // Each document's import statements are read through one parser pool shared across the whole
      // rewrite.
      unpacker::rewrite_scip_index(scip_path, documents, [&](const std::string& document) {
        return import_statements_of_file(pool, repo_path, document);
      });
    }
    run_step({"scip", "expt-convert", "--output", db_path.string(), scip_path.string()}, repo_path,
             "scip expt-convert");
    // Reached only when conversion succeeded, since a failed step throws first.
    carry_scip_relationships(scip_path, db_path);
  } catch (const MissingBinaryError& e) {
    return attempt_from_exception(e, registry::ScipState::unavailable);
  } catch (const IndexingError& e) {
    std::string failure = e.what();
    // The remedy goes first, so it becomes the reason line.
    if (language == "java" && bash_shim_failure(failure)) {
      failure = std::string(BASH_SHIM_REMEDY) + "\n\n" + failure;
    }
    ScipAttempt failed = attempt_from_text(failure, registry::ScipState::failed);
    // Only a failed step supplies a first error line from the child process.
    if (const auto* step = dynamic_cast<const StepFailedError*>(&e)) {
      failed.child_error = step->first_error_line();
    }
    return failed;
  } catch (const unpacker::ScipIndexError& e) {
    return attempt_from_text(e.what(), registry::ScipState::failed);
  }

  if (!has_documents_table(db_path)) {
    return attempt_from_text(
        "scip expt-convert produced no SCIP documents table — the indexer output was empty or "
        "invalid",
        registry::ScipState::failed);
  }
  // An available attempt carries no reason or text, only the database path.
  return ScipAttempt{registry::ScipState::available, std::nullopt, std::nullopt, db_path};
}

// True only when every check passes: a watched run for a registered repo, SCIP enabled for a
// language that has an indexer, a stored state of failed or unavailable recorded at this head,
// explicit_scip not true, and any requested language or scheme equal to the stored override. For
// example, a watch run at the failing head with no overrides asked for returns true.
bool scip_suppressed(const std::optional<registry::RegisteredRepo>& entry,
                     const SuppressionInputs& run) {
  if (!run.watch || !entry) return false;
  if (!run.scip_enabled || !indexer_for(entry->language)) return false;
  if (entry->scip_state != registry::text(registry::ScipState::failed) &&
      entry->scip_state != registry::text(registry::ScipState::unavailable)) {
    return false;
  }
  if (!entry->scip_failed_at_sha || *entry->scip_failed_at_sha != run.head) return false;
  if (run.explicit_scip == true) return false;
  if (run.language && run.language != entry->language_override) return false;
  if (run.scheme && run.scheme != entry->scheme_override) return false;
  return true;
}

}  // namespace dravik::foreman
