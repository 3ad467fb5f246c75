/*
 * Copies SCIP relationship payloads into the global_symbols rows of the converted database.
 * carry_scip_relationships opens the database and stops when it has no global_symbols table.
 * Otherwise it reads per-symbol payloads from the index and hands them to write_payloads, which
 * updates the rows in one immediate transaction and counts the rows changed.
 */
#include "dravik/foreman/scip/relationships.h"

#include <map>
#include <string>

#include "dravik/base/sqlite.h"
#include "dravik/foreman/index_run.h"
#include "dravik/unpacker/index_relationships.h"

namespace dravik::foreman {
namespace {

std::size_t write_payloads(sqlite::Database& db,
                           const std::map<std::string, std::string>& payloads) {
  std::size_t written = 0;
  // Immediate mode takes the write lock at the start, so every update commits together or none
  // does.
  sqlite::Transaction transaction(db, sqlite::Transaction::Mode::immediate);
  auto update = db.prepare("UPDATE global_symbols SET relationships = ? WHERE symbol = ?");
  for (const auto& [symbol, payload] : payloads) {
    update.bind_all(sqlite::Blob{payload}, symbol);
    update.step();
    update.reset();
    // changes() is 0 when the symbol has no row in global_symbols, so the total counts only
    // symbols the database holds.
    written += static_cast<std::size_t>(db.changes());
  }
  transaction.commit();
  return written;
}

}  // namespace

std::size_t carry_scip_relationships(const std::filesystem::path& scip_index,
                                     const std::filesystem::path& converted_db) {
  try {
    // An output without symbols (the run reports it) has nothing to give
    // relationships to; its index is not read.
    sqlite::Database db = sqlite::Database::open(converted_db, SQLITE_OPEN_READWRITE);
    if (!sqlite::has_table(db, "global_symbols")) return 0;
    const auto payloads = unpacker::read_relationship_payloads(scip_index);
    return payloads.empty() ? 0 : write_payloads(db, payloads);
  } catch (const IndexingError&) {
    // An IndexingError from below already carries its own message and passes through unwrapped;
    // every other exception gets the prefix.
    throw;
  } catch (const std::exception& e) {
    throw IndexingError(std::string("scip relationships failed: ") + e.what());
  }
}

}  // namespace dravik::foreman
