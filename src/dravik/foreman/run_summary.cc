/*
 * Builds the end-of-run summary from the published snapshot and from what the run reports.
 * read_run_summary counts in-scope files by parse state, declarations and, per language, the files
 * with a SCIP document, and it names the first few partial, failed and skipped files. The caller
 * fills in the run's own fields. summary_lines turns the whole RunSummary into lines and asks
 * no_scip_reason why each uncovered language lacks SCIP.
 */
#include "dravik/foreman/run_summary.h"

#include "dravik/base/named_list.h"
#include "dravik/declbase/tables.h"
#include "dravik/foreman/language.h"
#include "dravik/registry/registered_repo.h"

namespace dravik::foreman {
namespace {

// A count of one reads "1 file"; any other count, 0 included, takes "files".
std::string files(std::int64_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

NamedFiles named_files(sqlite::Database& db, const char* state) {
  NamedFiles named;
  // Both queries take the in-scope files of one state, so the count can exceed the at most
  // SUMMARY_PATHS_NAMED paths that are listed.
  auto count = db.prepare("SELECT COUNT(*) FROM syntax_files WHERE in_scope = 1 AND state = ?");
  count.bind_text(1, state);
  count.step();
  named.count = count.column_int64(0);
  auto first = db.prepare(
      "SELECT file_path, reason FROM syntax_files WHERE in_scope = 1 AND state = ? "
      "ORDER BY file_path LIMIT ?");
  first.bind_text(1, state);
  first.bind_int64(2, static_cast<std::int64_t>(SUMMARY_PATHS_NAMED));
  while (first.step()) {
    named.first.emplace_back(first.column_text(0),
                             first.column_is_null(1) ? "" : first.column_text(1));
  }
  return named;
}

}  // namespace

std::string no_scip_reason(const std::string& language, const RunSummary& summary) {
  const std::string scip_language = repository_language(language);
  // The checks run in order, so a language no indexer reads is reported as such whatever the SCIP
  // state. Only a language matching the repository's reaches the stored state, and a state none of
  // these name gives the last reason.
  if (!indexer_for(scip_language)) return "no SCIP indexer reads " + language;
  if (scip_language != summary.repository_language) {
    return "the repository is indexed as " + summary.repository_language +
           " and SCIP runs one indexer per repository; --language " + scip_language +
           " would choose it";
  }
  if (summary.scip_state == registry::text(registry::ScipState::disabled)) {
    return "SCIP is switched off; --scip switches it on";
  }
  if (summary.scip_state == registry::text(registry::ScipState::pending)) {
    return "precise navigation follows publication";
  }
  if (summary.scip_state == registry::text(registry::ScipState::failed)) {
    return "the SCIP attempt failed";
  }
  if (summary.scip_state == registry::text(registry::ScipState::unavailable)) {
    return "a SCIP program is missing or too old";
  }
  return "the indexer left them out";
}

RunSummary read_run_summary(sqlite::Database& db) {
  RunSummary summary;
  auto states =
      db.prepare("SELECT state, COUNT(*) FROM syntax_files WHERE in_scope = 1 GROUP BY state");
  while (states.step()) {
    const std::string state = states.column_text(0);
    const std::int64_t n = states.column_int64(1);
    // Each known state fills its own count; any other state is left out of the counts and so out
    // of the total.
    if (state == "parsed") summary.counts.parsed = n;
    if (state == "partial") summary.counts.partial = n;
    if (state == "failed") summary.counts.failed = n;
    if (state == "skipped") summary.counts.skipped = n;
    if (state == "unsupported") summary.counts.unsupported = n;
  }
  auto declarations = db.prepare("SELECT COUNT(*) FROM syntax_symbols");
  declarations.step();
  summary.declarations = declarations.column_int64(0);

  // One pass over the distinct document paths, not one per file.
  const std::string documents = declbase::has_scip_tables(db)
                                    ? "SELECT DISTINCT relative_path AS p FROM documents"
                                    : "SELECT NULL AS p WHERE 0";
  // Without SCIP tables the subquery yields no rows, so each language still gets its file count
  // and a SCIP count of 0. The LEFT JOIN keeps files that have no document, COUNT(d.p) counts only
  // the matched ones, and DISTINCT stops a path listed in several documents rows from counting one
  // file twice.
  auto languages = db.prepare(
      "SELECT f.language, COUNT(*), COUNT(d.p) FROM syntax_files f LEFT JOIN (" + documents +
      ") d ON d.p = f.file_path WHERE f.in_scope = 1 AND f.language IS NOT NULL "
      "GROUP BY f.language ORDER BY COUNT(*) DESC, f.language");
  while (languages.step()) {
    summary.languages.push_back(
        {languages.column_text(0), languages.column_int64(1), languages.column_int64(2)});
  }
  summary.partial = named_files(db, "partial");
  summary.failed = named_files(db, "failed");
  summary.skipped = named_files(db, "skipped");
  return summary;
}

NamedFiles named_files(const TextSearchSkips& skips) {
  // The count stays the full number skipped, while at most SUMMARY_PATHS_NAMED of them are named.
  NamedFiles named{skips.count, {}};
  for (const ZoektSkippedDocument& doc : skips.first) {
    if (named.first.size() == SUMMARY_PATHS_NAMED) break;
    named.first.emplace_back(doc.path, doc.reason);
  }
  return named;
}

std::string named_files_text(const NamedFiles& named) {
  std::vector<std::string> labels;
  for (const auto& [path, reason] : named.first) {
    labels.push_back(path + (reason.empty() ? "" : " (" + reason + ")"));
  }
  // Passing both the number of labels shown and the full count lets the text say how many go
  // unnamed, e.g. 7 files with 5 labels end "and 2 more".
  return files(named.count) + " — " +
         text::first_and_more(labels, labels.size(), static_cast<std::size_t>(named.count));
}

std::string semantic_off_text(const std::string& slug) {
  return "off for this repository (dravik reindex " + slug + " --semantic turns it on)";
}

std::vector<std::string> summary_lines(const std::string& slug, const RunSummary& summary) {
  const declbase::CoverageCounts& c = summary.counts;
  std::string states = std::to_string(c.parsed) + " parsed";
  const std::pair<std::int64_t, const char*> others[] = {{c.partial, "partial"},
                                                         {c.failed, "failed"},
                                                         {c.skipped, "skipped"},
                                                         {c.unsupported, "without a grammar"}};
  for (const auto& [n, name] : others) {
    // States with no files are left out, so 10 parsed and 2 failed give "10 parsed, 2 failed"
    // within a total of 12 files.
    if (n > 0) states += ", " + std::to_string(n) + " " + name;
  }
  const std::int64_t total = c.parsed + c.partial + c.failed + c.skipped + c.unsupported;
  std::vector<std::string> lines = {slug + ": " + files(total) + " (" + states + "), " +
                                    std::to_string(summary.declarations) + " declarations"};

  std::string covered, uncovered;
  for (const LanguageFiles& l : summary.languages) {
    // A language with any SCIP document counts as covered; only languages with none get a reason.
    if (l.scip_files > 0) {
      covered += (covered.empty() ? "" : ", ") + l.language + " " + std::to_string(l.scip_files) +
                 " of " + files(l.files);
    } else {
      uncovered += (uncovered.empty() ? "" : ", ") + l.language + " (" + files(l.files) + ": " +
                   no_scip_reason(l.language, summary) + ")";
    }
  }
  if (!covered.empty()) lines.push_back("SCIP: " + covered);
  if (!uncovered.empty()) lines.push_back("no SCIP for " + uncovered);
  if (summary.partial.count > 0) {
    lines.push_back("partial parses: " + named_files_text(summary.partial));
  }
  if (summary.failed.count > 0) {
    lines.push_back("failed parses: " + named_files_text(summary.failed));
  }
  if (summary.skipped.count > 0) {
    lines.push_back("skipped files: " + named_files_text(summary.skipped));
  }
  // Only one semantic line is written, chosen in this order: a chunk count, embedding in progress,
  // switched off, then none built.
  if (summary.chunks) {
    lines.push_back("semantic: " + std::to_string(*summary.chunks) + " chunks");
  } else if (summary.embedding_follows) {
    lines.push_back("semantic: embedding follows in the background (dravik status " + slug +
                    " shows its progress)");
  } else if (summary.semantic_off) {
    lines.push_back("semantic: " + semantic_off_text(slug));
  } else {
    lines.push_back("semantic: no table was built in this run");
  }
  if (summary.text_search_failure) {
    lines.push_back("text search: not rebuilt in this run — " + *summary.text_search_failure);
  }
  // An absent skips record, or one counting none, adds no line.
  if (summary.text_search_skips && summary.text_search_skips->count > 0) {
    lines.push_back("text search leaves out " +
                    named_files_text(named_files(*summary.text_search_skips)));
  }
  // A dirty record with no paths adds nothing either.
  if (summary.dirty && !summary.dirty->paths.empty()) {
    lines.push_back("dirty work tree: " + dirty_note(*summary.dirty));
  }
  // The prefix goes on last, once per line, so every line built above carries it.
  for (std::string& line : lines) line = "summary: " + line;
  return lines;
}

}  // namespace dravik::foreman
