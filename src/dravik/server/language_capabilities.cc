#include "dravik/server/language_capabilities.h"

#include <string>

namespace dravik::server {
namespace {

Json named_files_json(const foreman::NamedFiles& named) {
  Json files = Json::array();
  for (const auto& [path, reason] : named.first) {
    files.push_back({{"path", path}, {"reason", reason}});
  }
  return {{"count", named.count}, {"files", std::move(files)}};
}

}  // namespace

Json language_capabilities(const foreman::RunSummary& summary, bool text_index,
                           bool semantic_table) {
  Json languages = Json::array();
  for (const foreman::LanguageFiles& l : summary.languages) {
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
  if (summary.partial.count == 0 && summary.failed.count == 0) return nullptr;
  const std::int64_t total = summary.counts.parsed + summary.counts.partial +
                             summary.counts.failed + summary.counts.skipped +
                             summary.counts.unsupported;
  std::string note = std::to_string(summary.partial.count + summary.failed.count) + " of " +
                     std::to_string(total) +
                     " files did not parse cleanly (a syntax error, or a construct the grammar "
                     "does not know) — their declarations may be missing from documentSymbols "
                     "and goToDefinition; text search and the other files are whole";
  return {{"partial", named_files_json(summary.partial)},
          {"failed", named_files_json(summary.failed)},
          {"note", std::move(note)}};
}

}  // namespace dravik::server
