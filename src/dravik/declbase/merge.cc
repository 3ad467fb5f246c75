#include "dravik/declbase/merge.h"

#include <exception>

#include "dravik/declbase/schema.h"
#include "dravik/declbase/syntax_spellings.h"

namespace dravik::declbase {
namespace {

bool source_has_spellings(sqlite::Database& conn) {
  sqlite::Statement stmt = conn.prepare(
      "SELECT 1 FROM syntax_scratch.sqlite_master WHERE type = 'table' "
      "AND name = 'syntax_spellings'");
  return stmt.step();
}

}  // namespace

void copy_syntax_tables(const std::filesystem::path& syntax_db, sqlite::Database& conn) {
  conn.busy_timeout(5000);
  if (!sqlite::has_table(conn, "syntax_files")) conn.exec(SYNTAX_SCHEMA);
  {
    sqlite::Statement attach = conn.prepare("ATTACH DATABASE ? AS syntax_scratch");
    attach.bind_text(1, syntax_db.string());
    attach.step();
  }
  try {
    sqlite::Transaction transaction(conn);
    conn.exec("INSERT INTO syntax_files SELECT * FROM syntax_scratch.syntax_files");
    conn.exec("INSERT INTO syntax_symbols SELECT * FROM syntax_scratch.syntax_symbols");
    // A source written before spellings were kept has them made here.
    if (source_has_spellings(conn)) {
      conn.exec("INSERT INTO syntax_spellings SELECT * FROM syntax_scratch.syntax_spellings");
    } else {
      write_all_spellings(conn);
    }
    transaction.commit();
  } catch (...) {
    // The guard has rolled back (a failed commit leaves nothing open either);
    // only then can the attachment go. Its own failure must not hide the
    // error that got us here.
    try {
      conn.exec("DETACH DATABASE syntax_scratch");
    } catch (const std::exception&) {
    }
    throw;
  }
  conn.exec("DETACH DATABASE syntax_scratch");
}

}  // namespace dravik::declbase
