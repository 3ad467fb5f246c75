/*
 * Reads the live snapshot's syntax counts, partial Python SCIP coverage and file names by kind
 * through a fresh connection cache, closed on every way out; a std::exception yields nullopt.
 */
#include "dravik/commands/syntax_gaps.h"

#include "dravik/declbase/snapshot_facts.h"
#include "dravik/declbase/tables.h"
#include "dravik/keeper/connection_cache.h"

namespace dravik::commands {

std::optional<SyntaxGaps> read_syntax_gaps(const std::string& slug) {
  SyntaxGaps gaps;
  try {
    auto cache = keeper::new_connection_cache();
    try {
      auto live = keeper::get_connection(*cache, slug);
      live.first->use([&](sqlite::Database& db) {
        gaps.counts = declbase::read_snapshot_facts(db).syntax_counts;
        gaps.partial_scip = declbase::partial_python_scip_coverage(db);
        // A snapshot without counts or syntax tables leaves `files` nullopt.
        if (gaps.counts && declbase::has_syntax_tables(db)) {
          gaps.files = foreman::read_run_summary(db);
        }
      });
    } catch (...) {
      // Closed before rethrowing; only std::exception becomes nullopt below, and anything else
      // propagates.
      cache->close_all();
      throw;
    }
    cache->close_all();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return gaps;
}

}  // namespace dravik::commands
