// The integrity of a table's matrix: the checksum its writer records, and
// the check its readers make.
//
// The checksum is "sha256:" and the lower-case hex SHA-256 of the matrix
// file's bytes. The check reads the whole matrix once, verifying the
// checksum and recomputing every row's norm against the norm stored beside
// it; it runs once per process per table generation (a generation names one
// written table and is never reused), so only a process's first open of a
// table pays for it and every later open and search costs nothing extra.
// Tables written before checksums were recorded carry none: their norms are
// still checked, and their next write records a checksum.
//
// Thread-safe: the record of checked generations is guarded by a mutex.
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

// Throws DamagedTableError (naming `dir`) unless `matrix` matches
// `checksum` (when one is recorded) and each of `norms` matches its row.
// REQUIRES: norms.size() == matrix.rows(). A generation that passed returns
// at once afterwards; one that failed fails again with the same finding
// without reading the matrix.
void check_matrix_once(const std::filesystem::path& dir, const std::string& generation,
                       const MappedMatrix& matrix, std::span<const float> norms,
                       const std::optional<std::string>& checksum);

}  // namespace dravik::semantic
