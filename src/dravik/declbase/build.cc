#include "dravik/declbase/build.h"

#include <optional>

#include "dravik/declbase/coverage.h"
#include "dravik/declbase/schema.h"
#include "dravik/declbase/source_file.h"
#include "dravik/declbase/syntax_rows.h"
#include "dravik/declbase/tables.h"
#include "dravik/syntax/extract.h"
#include "dravik/syntax/grammars.h"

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

// Writes the rows of each entry and keeps the counts.
class Builder {
 public:
  Builder(sqlite::Database& dest, const BuildOptions& options) : options_(options), writer_(dest) {
    if (options.previous != nullptr && detail::has_table(*options.previous, "syntax_files")) {
      previous_.emplace(*options.previous);
    }
  }

  void add(const CapturedFile& captured) {
    if (!captured.in_scope) {
      writer_.insert_manifest_only(captured, syntax::ParseState::skipped);
      return;
    }
    if (!captured.language) {
      writer_.insert_manifest_only(captured, syntax::ParseState::unsupported);
      counts_.add(syntax::ParseState::unsupported);
      return;
    }
    if (!captured.source_path) {
      writer_.insert_manifest_only(captured, syntax::ParseState::skipped);
      counts_.add(syntax::ParseState::skipped);
      return;
    }
    const std::string& language = *captured.language;
    // Computed for every entry that gets here, so a missing grammar fails the
    // build even when the rows could have been copied.
    std::string identity = syntax::grammar_identity(language);
    std::optional<detail::PreviousFileRow> row;
    if (previous_) row = previous_->file_row(captured.file_path);
    if (row && row->file_hash == captured.file_hash && row->parser_identity == identity) {
      writer_.copy_previous_rows(*previous_, *row);
      ++reused_;
      counts_.add(row->state);
      if (wants_parse(captured)) {
        std::string bytes = detail::read_file_bytes(*captured.source_path);
        syntax::Tree tree = options_.pool->parse(language, bytes);
        options_.on_parsed(captured, bytes, tree);
      }
      return;
    }
    std::string bytes = detail::read_file_bytes(*captured.source_path);
    syntax::ParsedSyntax parsed =
        syntax::extract_file(captured.file_path, bytes, language, *options_.pool);
    writer_.insert_parsed(parsed);
    counts_.add(parsed.state);
    if (wants_parse(captured)) {
      if (!parsed.tree) parsed.tree = options_.pool->parse(language, bytes);
      options_.on_parsed(captured, bytes, *parsed.tree);
    }
  }

  SyntaxBuildReport report() const { return {counts_.counts(), reused_}; }

 private:
  bool wants_parse(const CapturedFile& captured) const {
    return options_.on_parsed && options_.parse_for.contains(captured.file_path);
  }

  const BuildOptions& options_;
  detail::SyntaxRowWriter writer_;
  std::optional<detail::PreviousRows> previous_;
  detail::CountsByState counts_;
  std::int64_t reused_ = 0;
};

}  // namespace

SyntaxBuildReport build_declbase(const fs::path& db_path, const SourceManifest& manifest,
                                 const BuildOptions& options) {
  if (options.pool == nullptr) throw ValueError("build_declbase needs a parser pool");
  if (db_path.has_parent_path()) fs::create_directories(db_path.parent_path());
  remove_database_files(db_path);
  sqlite::Database dest = sqlite::Database::open(db_path);
  dest.busy_timeout(5000);
  dest.exec(SYNTAX_SCHEMA);
  SyntaxBuildReport report;
  {
    sqlite::Transaction transaction(dest);
    Builder builder(dest, options);
    for (const CapturedFile& captured : manifest.entries) builder.add(captured);
    report = builder.report();
    transaction.commit();
  }
  dest.close();
  return report;
}

}  // namespace dravik::declbase
