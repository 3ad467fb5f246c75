/*
 * Builds a PendingScip from the snapshot's facts, its carried-row list, the SCIP follow time and
 * the build lock. It then turns that state into text for agent answers: scip_run_text says where
 * the SCIP run stands, and pending_scip_status, add_pending_note and add_pending_uses_note each
 * embed that text in JSON. pending_file decides which of an answer's paths are flagged.
 */
#include "dravik/server/scip_pending.h"

#include <algorithm>
#include <set>

#include "dravik/declbase/snapshot_facts.h"
#include "dravik/declbase/tables.h"
#include "dravik/foreman/scip/carried_rows.h"
#include "dravik/foreman/scip_follow.h"
#include "dravik/git/short_sha.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/registry/registered_repo.h"
#include "dravik/server/tool_json.h"

namespace dravik::server {
std::optional<PendingScip> pending_scip(sqlite::Database& db, std::string_view slug,
                                        const std::string& language,
                                        const std::filesystem::path& data_root) {
  using registry::ScipState;
  const declbase::SnapshotFacts facts = declbase::read_snapshot_facts(db);
  std::optional<std::string> failed;
  // A failed or unavailable state counts only while the snapshot still holds SCIP tables and a
  // carried list, whose files then stay pending. Any state other than these and pending gives
  // nullopt.
  if (facts.scip_state == registry::text(ScipState::failed) ||
      facts.scip_state == registry::text(ScipState::unavailable)) {
    if (!declbase::has_scip_tables(db)) return std::nullopt;
    failed = facts.scip_state;
  } else if (facts.scip_state != registry::text(ScipState::pending)) {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> carried = foreman::carried_pending_files(db);
  if (failed && !carried) return std::nullopt;
  PendingScip pending{.commit = facts.commit_sha.value_or(""),
                      .files = foreman::scip_pending_files(db, language),
                      .running_since = foreman::scip_follow_since(slug, data_root),
                      .carried_pending = std::move(carried),
                      .failed = std::move(failed)};
  // starting is true only when no follow time is known and the build lock is held, so running and
  // starting are never both true.
  pending.starting = !pending.running_since && jobs::lock_state(slug, data_root).held;
  return pending;
}

bool pending_file(const PendingScip& pending, const std::string& path) {
  // Without a carried list every file is pending. Otherwise the lookup is a binary search, so the
  // list must be sorted.
  return !pending.carried_pending ||
         std::binary_search(pending.carried_pending->begin(), pending.carried_pending->end(), path);
}

std::string scip_run_text(const PendingScip& pending) {
  if (pending.running_since) {
    // Elapsed time is clamped at zero, so a start time later than now reads as 0 s, and is
    // truncated to whole seconds: 12.7 s reads "running for 12 s".
    const auto seconds = static_cast<long long>(std::max(
        0.0, clock::epoch_seconds(clock::now()) - clock::epoch_seconds(*pending.running_since)));
    return "running for " + std::to_string(seconds) + " s, since " +
           clock::isoformat(*pending.running_since);
  }
  // The cases are checked in order: a running run wins over starting, and starting wins over a
  // failed attempt.
  if (pending.starting) {
    return "starting — the index run under way starts it once its last stages end";
  }
  if (pending.failed) {
    return "the SCIP run for it " + *pending.failed +
           " — getIndexStatus tells why; indexRepo tries again";
  }
  return "no SCIP run is under way — indexRepo brings it";
}

Json pending_scip_status(const PendingScip& pending) {
  // "since" is JSON null unless a run is under way. The note's second half depends on whether the
  // snapshot carries SCIP rows for unchanged files.
  return {{"files", pending.files},
          {"running", pending.running_since.has_value()},
          {"starting", pending.starting},
          {"since",
           pending.running_since ? Json(clock::isoformat(*pending.running_since)) : Json(nullptr)},
          {"note", "precise navigation (SCIP) of the snapshot of " +
                       git::short_sha(pending.commit) + " is pending for " +
                       std::to_string(pending.files) + " files — " + scip_run_text(pending) +
                       (pending.carried_pending
                            ? "; until it is live, the precise tools answer from the SCIP data "
                              "of the files the commit left as they were, and name in "
                              "preciseDataPending the pending files an answer touches or may "
                              "miss"
                            : "; until it is live, goToDefinition and documentSymbols answer "
                              "from the syntax layer and findReferences, callHierarchy, "
                              "typeHierarchy and blastRadius wait for it")}};
}

void add_pending_note(Json& answer, const PendingScip& pending) {
  std::set<std::string> paths = answer_paths(answer);
  // With a carried list only the paths among the pending files are named; when none of them are,
  // the answer is left untouched.
  if (pending.carried_pending) {
    std::erase_if(paths, [&](const std::string& path) { return !pending_file(pending, path); });
    if (paths.empty()) return;
  }
  answer["preciseDataPending"] = std::vector<std::string>(paths.begin(), paths.end());
  answer["pendingNote"] =
      "precise navigation (SCIP) of the snapshot of " + git::short_sha(pending.commit) +
      " follows its publication (" + scip_run_text(pending) + "): " +
      (pending.carried_pending ? "what this answer says of the files in preciseDataPending, "
                                 "which changed since SCIP last ran, comes"
                               : "this answer comes") +
      " from the syntax layer, which matches declarations by name and place rather than by "
      "resolving imports — getIndexStatus tells when SCIP is live";
}

void add_pending_uses_note(Json& answer, const PendingScip& pending) {
  const std::vector<std::string>& files = *pending.carried_pending;
  // An empty list means every file's rows were carried, so the note names no files and says the
  // whole answer comes from the previous snapshot's SCIP data.
  if (files.empty()) {
    answer["pendingNote"] = "precise navigation (SCIP) of the snapshot of " +
                            git::short_sha(pending.commit) + " follows its publication (" +
                            scip_run_text(pending) +
                            "): this answer comes from the SCIP data of the previous snapshot, "
                            "whose source files the commit left as they were";
    return;
  }
  // At most 20 files are named. With 25 pending, the list holds the first 20 and the note reads
  // "25 files … (the first 20)"; a single file reads "file" without a count.
  constexpr std::size_t kNamed = 20;
  answer["preciseDataPending"] =
      std::vector<std::string>(files.begin(), files.begin() + std::min(files.size(), kNamed));
  answer["pendingNote"] =
      "precise navigation (SCIP) of the " +
      (files.size() == 1 ? std::string("file") : std::to_string(files.size()) + " files") +
      " in preciseDataPending" + (files.size() > kNamed ? " (the first 20)" : "") +
      ", which changed since SCIP last ran, follows the publication of the snapshot of " +
      git::short_sha(pending.commit) + " (" + scip_run_text(pending) +
      "): this answer comes from the SCIP data of the files that did not change and may miss uses "
      "and definitions in those files — searchCode finds the name in them as text; "
      "getIndexStatus tells when SCIP is live";
}

}  // namespace dravik::server
