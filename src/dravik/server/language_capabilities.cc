/*
 * Builds getIndexStatus's per-language capability list and its syntax-gap summary from a
 * snapshot's run summary; named_files_json shapes each count-plus-files group that syntax_gaps
 * reports.
 */
#include "dravik/server/language_capabilities.h"

#include <string>

namespace dravik::server {
namespace {

Json named_files_json(const foreman::NamedFiles& named) {
  Json files = Json::array();
  for (const auto& [path, reason] : named.first) {
    files.push_back({{"path", path}, {"reason", reason}});
  }
  // count comes from named.count, not from the length of the listed files.
  return {{"count", named.count}, {"files", std::move(files)}};
}

}  // namespace

Json language_capabilities(const foreman::RunSummary& summary, bool text_index,
                           bool semantic_table) {
  Json languages = Json::array();
  for (const foreman::LanguageFiles& l : summary.languages) {
    // Declarations are always reported true; text and semantic come from the caller's flags and
    // are the same for every language, while precise navigation needs at least one SCIP file.
    Json entry = {{"language", l.language},     {"files", l.files},
                  {"declarations", true},       {"text", text_index},
                  {"semantic", semantic_table}, {"preciseNavigation", l.scip_files > 0},
                  {"scipFiles", l.scip_files}};
    if (l.scip_files == 0) entry["noScipReason"] = foreman::no_scip_reason(l.language, summary);
    languages.push_back(std::move(entry));
  }
  return languages;
}

Json syntax_gaps(const foreman::RunSummary& summary) {
  // Partial and failed parses are counted together as unclean; skipped files get their own clause.
  const std::int64_t unclean = summary.partial.count + summary.failed.count;
  const std::int64_t skipped = summary.skipped.count;
  if (unclean == 0 && skipped == 0) return nullptr;
  // The total spans every outcome, e.g. 4 unclean and 2 skipped of 40 gives "4 of 40 files did not
  // parse cleanly ...; 2 of 40 files were not read ...".
  const std::int64_t total = summary.counts.parsed + summary.counts.partial +
                             summary.counts.failed + summary.counts.skipped +
                             summary.counts.unsupported;
  std::string note;
  if (unclean > 0) {
    note = std::to_string(unclean) + " of " + std::to_string(total) +
           " files did not parse cleanly (a syntax error, or a construct the grammar does not "
           "know) — their declarations may be missing from documentSymbols and goToDefinition; "
           "text search and the other files are whole";
  }
  if (skipped > 0) {
    // The "; " joins only when an unclean clause came first, and the wording follows the count:
    // one skipped file reads "file", "was" and "for it".
    note += (note.empty() ? "" : "; ") + std::to_string(skipped) + " of " + std::to_string(total) +
            (total == 1 ? " file" : " files") + (skipped == 1 ? " was" : " were") +
            " not read (see each one's reason) — no declarations, SCIP data or semantic chunks "
            "for " +
            (skipped == 1 ? "it" : "them");
  }
  Json gaps = {{"partial", named_files_json(summary.partial)},
               {"failed", named_files_json(summary.failed)},
               {"note", std::move(note)}};
  // partial and failed are always present once there is a gap, skipped only when some file was
  // skipped.
  if (skipped > 0) gaps["skipped"] = named_files_json(summary.skipped);
  return gaps;
}

}  // namespace dravik::server
