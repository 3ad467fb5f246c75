// The converted tables of the previous SCIP attempt, taken again when this
// attempt's index is byte for byte the one they were converted from (a
// commit that changes no source file leaves the kept index as it was), so
// that `scip expt-convert` is not run for the same result.
//
// The converted database records the SHA-256 of the index it was converted
// from; the previous snapshot's file is copied as reuse.h copies a reused
// attempt, without its declaration tables. Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dravik/base/sqlite.h"

namespace dravik::foreman {

struct KeptConversion {
  std::filesystem::path snapshot;  // the previous snapshot's database file
  std::string index_digest;        // what its converted tables were converted from
};

// What `previous` (a published snapshot, open) says it was converted from;
// nullopt when it does not say. Database errors propagate.
std::optional<KeptConversion> kept_conversion(sqlite::Database& previous);

// SHA-256 of the index file at `scip_path`. Throws OsError.
std::string index_digest(const std::filesystem::path& scip_path);

// Records in the converted database `db_path` that it was converted from
// an index of `digest`.
void record_conversion_source(const std::filesystem::path& db_path, const std::string& digest);

// Writes into `db_path` (which must not exist) the converted tables of
// `kept.snapshot`, or of the snapshot open as `previous`: the whole file
// without its declaration tables. Database errors propagate; nothing is
// left at `db_path` then.
void copy_converted_tables(const KeptConversion& kept, const std::filesystem::path& db_path);
void copy_converted_tables(sqlite::Database& previous, const std::filesystem::path& db_path);

}  // namespace dravik::foreman
