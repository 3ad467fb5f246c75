/*
 * Turns a registry row into the origin that `status` shows and a one-line repair command. Both
 * functions test the text-search case before the general degraded case, because it is the narrower
 * degraded row. The branch for an unavailable SCIP stage consults setup_leaves_out, so a user is
 * only sent to setup.sh for indexers it installs.
 */
#include "dravik/registry/recovery.h"

namespace dravik::registry {
namespace {

// The SCIP indexer of `language` when setup.sh does not install it.
std::optional<std::string> indexer_not_installed_by_setup(const std::string& language) {
  // Java maps to scip-java and any other language to scip-<language>. For example, python gives
  // scip-python, which setup_leaves_out does not list.
  const std::string indexer = language == "java" ? "scip-java" : "scip-" + language;
  if (setup_leaves_out(indexer)) return indexer;
  return std::nullopt;
}

// A degraded row whose SCIP stage did not fail: its text index could not be
// rebuilt.
bool text_search_degraded(const RegisteredRepo& row) {
  // A degraded row with no stored scip_state also counts here, because a nullopt compares unequal
  // to both texts.
  return row.status == DEGRADED_STATUS && row.scip_state != text(ScipState::failed) &&
         row.scip_state != text(ScipState::unavailable);
}

}  // namespace

bool setup_leaves_out(std::string_view program) {
  // setup.sh installs scip, scip-python and scip-typescript.
  return program == "scip-java" || program == "scip-swift";
}

std::string origin_of(const RegisteredRepo& row) {
  if (row.status_origin && !row.status_origin->empty()) return *row.status_origin;
  if (text_search_degraded(row)) return "text-search";
  // Only a degraded row whose scip_state is failed or unavailable reaches this point, giving
  // scip-failed or scip-unavailable.
  if (row.status == DEGRADED_STATUS) return "scip-" + row.scip_state.value_or("unknown");
  if (row.status == PARTIAL_STATUS) return "partial-index";
  if (row.status == text(RunStatus::failed)) return std::string(ORIGIN_FAILED_HARD);
  if (row.status == text(RunStatus::interrupted)) return "interrupted";
  return "none";
}

std::optional<std::string> recovery_for(const RegisteredRepo& row) {
  if (row.status == text(RunStatus::failed)) {
    return "fix the cause above, then run: dravik reindex " + row.slug;
  }
  if (row.status == text(RunStatus::interrupted)) return "run it again: dravik reindex " + row.slug;
  if (text_search_degraded(row)) {
    return "fix the cause above, then rebuild the text index with: dravik reindex " + row.slug;
  }
  if (row.status == DEGRADED_STATUS) {
    const std::string plain = "index without SCIP (syntax and search only) with: dravik reindex " +
                              row.slug + " --no-scip";
    // If setup.sh installs the missing indexer, the hint points there. Otherwise `--no-scip` comes
    // first and the user installs the indexer.
    if (row.scip_state == text(ScipState::unavailable)) {
      if (auto indexer = indexer_not_installed_by_setup(row.language)) {
        return plain + "; or install " + *indexer + " yourself, then run: dravik reindex " +
               row.slug + " --scip";
      }
      return "install the SCIP tools with setup.sh, then run: dravik reindex " + row.slug +
             " --scip";
    }
    return "fix the SCIP failure above, then run: dravik reindex " + row.slug + " --scip; or " +
           plain;
  }
  return std::nullopt;
}

}  // namespace dravik::registry
