// The integrity of a table's matrix: the checksum its writer records, and
// the check its readers make.
//
// The checksum is "sha256:" and the lower-case hex SHA-256 of the matrix
// file's bytes. The check reads the whole matrix once, verifying the
// checksum and recomputing every row's norm against the norm stored beside
// it. It runs once per table generation (a generation names one written
// table and is never reused) and stamp of the table's files (their
// identity, size and times, and rows.db's change counter): the process
// remembers each finding, and a sound one is also recorded in the table's
// directory as "checked-<generation>" holding the stamp, so that other
// processes opening the unchanged table trust it without reading the
// matrix. Files changed in any way the stamp sees are checked again; a
// record that cannot be written (a read-only directory) only costs the next
// process its own check. Tables written before checksums were recorded
// carry none: their norms are still checked, and their next write records
// a checksum.
//
// Thread-safe: the findings are guarded by a mutex.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dravik/base/hash.h"
#include "dravik/semantic/runtime/mapped_matrix.h"

namespace dravik::semantic {

// Accumulates the checksum of a matrix from its bytes, in file order.
class MatrixChecksum {
 public:
  void update(std::string_view bytes) { digest_.update(bytes); }
  std::string value() const { return "sha256:" + digest_.hex_digest(); }

 private:
  Sha256 digest_;
};

// Throws DamagedTableError (naming `dir`, open as `dir_fd`) unless `matrix`
// matches `checksum` (when one is recorded) and each of `norms` matches its
// row. REQUIRES: norms.size() == matrix.rows(). A generation and `stamp`
// that passed, in this process or as recorded in the directory, return at
// once; one that failed in this process fails again with the same finding
// without reading the matrix. An empty `stamp` (the files could not be
// stamped) is never recorded on disk.
void check_matrix_once(int dir_fd, const std::filesystem::path& dir, const std::string& generation,
                       const std::string& stamp, const MappedMatrix& matrix,
                       std::span<const float> norms, const std::optional<std::string>& checksum);

// The name of the record of a sound check of `generation`.
std::string check_record_name(const std::string& generation);

}  // namespace dravik::semantic
