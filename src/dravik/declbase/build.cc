#include "dravik/declbase/build.h"

#include <map>
#include <optional>

#include "dravik/base/interrupt.h"
#include "dravik/declbase/coverage.h"
#include "dravik/declbase/parallel_parse.h"
#include "dravik/declbase/schema.h"
#include "dravik/declbase/syntax_rows.h"
#include "dravik/syntax/extract.h"
#include "dravik/syntax/grammars.h"
#include "dravik/syntax/languages.h"

namespace dravik::declbase {

namespace fs = std::filesystem;

namespace {

// Removes the database file and the journal files SQLite may have left
// beside it, so the new database never picks up a stale journal.
void remove_database_files(const fs::path& db_path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path file = db_path;
    file += suffix;
    fs::remove(file);
  }
}

// What the build does with one manifest entry.
struct Step {
  enum class Kind { manifest_only, reuse, extract } kind = Kind::manifest_only;
  syntax::ParseState state = syntax::ParseState::skipped;  // manifest_only
  bool counted = false;                                    // manifest_only
  std::optional<detail::PreviousFileRow> previous_row;     // reuse
  std::optional<std::size_t> task;                         // index of its parse task

  // A manifest-only row counted under `row_state`.
  static Step counted_as(syntax::ParseState row_state) {
    Step step;
    step.state = row_state;
    step.counted = true;
    return step;
  }
};

// Decides every entry's step, in manifest order, and the parse tasks the
// workers run. Grammar identities are computed here, on the calling thread,
// so a missing grammar fails at the first entry that needs it.
class Planner {
 public:
  Planner(const BuildOptions& options, std::optional<detail::PreviousRows>& previous)
      : options_(options), previous_(previous) {}

  Step plan(const CapturedFile& captured, std::vector<detail::ParseTask>& tasks) {
    if (!captured.in_scope) return {};
    if (!captured.language) return Step::counted_as(syntax::ParseState::unsupported);
    if (!captured.file_hash) return Step::counted_as(syntax::ParseState::skipped);
    const std::string& language = *captured.language;
    const bool c_header = language == "c" && syntax::is_c_header(captured.file_path);
    const std::string& identity = identity_of(c_header ? "" : language);
    const bool callback = options_.on_parsed && options_.parse_for.contains(captured.file_path);
    std::optional<detail::PreviousFileRow> row;
    if (previous_) row = previous_->file_row(captured.file_path);
    Step step;
    if (row && row->file_hash == captured.file_hash && row->parser_identity == identity) {
      step.kind = Step::Kind::reuse;
      if (callback) {
        step.task = tasks.size();
        tasks.push_back({&captured, row->language.value_or(language), false, false, true});
      }
      step.previous_row = std::move(row);
      return step;
    }
    step.kind = Step::Kind::extract;
    step.task = tasks.size();
    tasks.push_back({&captured, language, c_header, true, callback});
    return step;
  }

 private:
  // The grammar identity of `language`, or of a C header for "".
  const std::string& identity_of(const std::string& language) {
    auto found = identities_.find(language);
    if (found == identities_.end()) {
      found = identities_
                  .emplace(language, language.empty() ? syntax::c_header_identity()
                                                      : syntax::grammar_identity(language))
                  .first;
    }
    return found->second;
  }

  const BuildOptions& options_;
  std::optional<detail::PreviousRows>& previous_;
  std::map<std::string, std::string> identities_;
};

SyntaxBuildReport write_rows(sqlite::Database& dest, const SourceManifest& manifest,
                             const BuildOptions& options) {
  std::optional<detail::PreviousRows> previous;
  if (options.previous != nullptr && sqlite::has_table(*options.previous, "syntax_files")) {
    previous.emplace(*options.previous);
  }
  Planner planner(options, previous);
  std::vector<detail::ParseTask> tasks;
  std::vector<Step> steps;
  steps.reserve(manifest.entries.size());
  for (const CapturedFile& captured : manifest.entries)
    steps.push_back(planner.plan(captured, tasks));

  detail::SyntaxRowWriter writer(dest);
  detail::CountsByState counts;
  std::int64_t reused = 0;
  detail::ParallelParser parser(tasks, *options.pool, options.on_parsed, options.threads,
                                options.repo_path);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    throw_if_interrupted();
    const CapturedFile& captured = manifest.entries[i];
    Step& step = steps[i];
    switch (step.kind) {
      case Step::Kind::manifest_only:
        writer.insert_manifest_only(captured, step.state);
        if (step.counted) counts.add(step.state);
        break;
      case Step::Kind::reuse:
        writer.copy_previous_rows(*previous, *step.previous_row);
        ++reused;
        counts.add(step.previous_row->state);
        if (step.task) parser.take(*step.task);
        break;
      case Step::Kind::extract: {
        syntax::ParsedSyntax parsed = *parser.take(*step.task);
        writer.insert_parsed(parsed);
        counts.add(parsed.state);
        break;
      }
    }
  }
  return {counts.counts(), reused};
}

}  // namespace

SyntaxBuildReport build_declbase(const fs::path& db_path, const SourceManifest& manifest,
                                 const BuildOptions& options) {
  if (options.pool == nullptr) throw ValueError("build_declbase needs a parser pool");
  if (db_path.has_parent_path()) fs::create_directories(db_path.parent_path());
  remove_database_files(db_path);
  sqlite::Database dest = sqlite::Database::open(db_path);
  dest.busy_timeout(5000);
  // Symbol keys are hashes, so each row lands on a random page of the
  // primary key's index: 64 MiB of page cache (grown only as far as it is
  // used) keeps those pages from being written out and read back within the
  // one transaction. The other indexes are built after the rows, by a sort.
  dest.exec("PRAGMA cache_size = -65536");
  dest.exec(SYNTAX_TABLES);
  SyntaxBuildReport report;
  {
    sqlite::Transaction transaction(dest);
    report = write_rows(dest, manifest, options);
    dest.exec(SYNTAX_SYMBOL_INDEXES);
    transaction.commit();
  }
  dest.close();
  return report;
}

}  // namespace dravik::declbase
