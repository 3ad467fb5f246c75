// die_in_transaction DATABASE SQL: opens the SQLite file DATABASE, runs SQL
// inside a write transaction, then writes enough more that the transaction
// outgrows the page cache and SQLite starts changing the file itself (as a
// large transaction does, such as a big repository's package graph), and
// kills itself (SIGKILL) before committing, as the OOM killer ends a
// writer. The file is left with a hot journal.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "dravik/base/sqlite.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: die_in_transaction DATABASE SQL\n");
    return 2;
  }
  auto db = dravik::sqlite::Database::open(argv[1], SQLITE_OPEN_READWRITE);
  db.exec("PRAGMA cache_size = 10");
  dravik::sqlite::Transaction transaction(db, dravik::sqlite::Transaction::Mode::immediate);
  db.exec(argv[2]);
  db.exec(
      "CREATE TABLE spilled (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 200) INSERT INTO spilled SELECT zeroblob(4000) FROM n");
  ::kill(::getpid(), SIGKILL);
  return 1;
}
