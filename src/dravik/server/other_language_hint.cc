/*
 * Suggests reindexing for another language when the snapshot's syntax table holds in-scope files
 * of a language that has a SCIP indexer, counting them per language.
 */
#include "dravik/server/other_language_hint.h"

#include <algorithm>
#include <map>

#include "dravik/foreman/language.h"

namespace dravik::server {

std::optional<std::string> other_language_hint(sqlite::Database& db, const RepoSnapshot& snapshot) {
  if (!snapshot.has_syntax) return std::nullopt;
  std::map<std::string, std::int64_t> files;  // by SCIP language
  auto rows = db.prepare(
      "SELECT language, COUNT(*) FROM syntax_files WHERE in_scope = 1 AND language IS NOT NULL "
      "GROUP BY language");
  while (rows.step()) {
    // Grammar names map to repository languages first, so several grammars may add to one count;
    // the repository's own language and languages without an indexer are dropped.
    const std::string language = foreman::repository_language(rows.column_text(0));
    if (language != snapshot.repo.language && foreman::indexer_for(language)) {
      files[language] += rows.column_int64(1);
    }
  }
  // On a tie max_element keeps the first, so the alphabetically earliest language in the map wins.
  const auto most = std::max_element(
      files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most == files.end()) return std::nullopt;
  const auto& [language, count] = *most;
  return " — this repository is indexed as " + snapshot.repo.language +
         ", so SCIP did not read its " + std::to_string(count) + " " + language +
         (count == 1 ? " file" : " files") + ": `dravik index " + snapshot.repo.path + " --slug " +
         snapshot.repo.slug + " --language " + language + "` indexes them";
}

}  // namespace dravik::server
