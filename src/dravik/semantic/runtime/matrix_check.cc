#include "dravik/semantic/runtime/matrix_check.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "dravik/semantic/runtime/damaged_table.h"

namespace dravik::semantic {
namespace {

// Bytes of the matrix hashed and normed per step: large enough for few
// digest calls, small enough to stay in cache between the two passes.
constexpr std::size_t BLOCK_BYTES = 1 << 20;

// The Euclidean length of `row` with independent partial sums, so the
// reduction pipelines; it may differ from euclidean_norm() in the last bits.
float norm_estimate(std::span<const float> row) {
  double sums[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 4 <= row.size(); i += 4) {
    for (int k = 0; k < 4; ++k) sums[k] += static_cast<double>(row[i + k]) * row[i + k];
  }
  for (; i < row.size(); ++i) sums[0] += static_cast<double>(row[i]) * row[i];
  return static_cast<float>(std::sqrt((sums[0] + sums[1]) + (sums[2] + sums[3])));
}

bool same_norm(float stored, float computed) {
  if (std::isnan(stored) || std::isnan(computed)) return std::isnan(stored) && std::isnan(computed);
  if (stored == computed) return true;
  return std::fabs(stored - computed) <= 1e-5f * std::max(std::fabs(stored), std::fabs(computed));
}

// The problem found in the matrix, or nullopt when it is sound. A checksum
// mismatch is reported before a norm mismatch: it says the matrix itself
// changed, where a norm alone may have been damaged in rows.db.
std::optional<std::string> inspect(const MappedMatrix& matrix, std::span<const float> norms,
                                   const std::optional<std::string>& checksum) {
  MatrixChecksum actual;
  std::optional<std::size_t> norm_mismatch;
  const std::size_t dim = matrix.dim();
  const std::size_t rows_per_block =
      std::max<std::size_t>(1, BLOCK_BYTES / sizeof(float) / std::max<std::size_t>(dim, 1));
  for (std::size_t first = 0; first < matrix.rows(); first += rows_per_block) {
    const std::size_t end = std::min(matrix.rows(), first + rows_per_block);
    actual.update({reinterpret_cast<const char*>(matrix.data() + first * dim),
                   (end - first) * dim * sizeof(float)});
    for (std::size_t i = first; i < end && !norm_mismatch; ++i) {
      if (!same_norm(norms[i], norm_estimate(matrix.row(i)))) norm_mismatch = i;
    }
  }
  if (checksum && *checksum != actual.value()) {
    return "its matrix does not match the checksum recorded for it";
  }
  if (norm_mismatch) {
    return "the vector of row " + std::to_string(*norm_mismatch + 1) +
           " does not match the norm recorded for it";
  }
  return std::nullopt;
}

std::mutex checked_mutex;
// Generation → the finding of its check (nullopt: sound).
std::unordered_map<std::string, std::optional<std::string>> checked;

}  // namespace

void check_matrix_once(const std::filesystem::path& dir, const std::string& generation,
                       const MappedMatrix& matrix, std::span<const float> norms,
                       const std::optional<std::string>& checksum) {
  {
    std::lock_guard lock(checked_mutex);
    auto found = checked.find(generation);
    if (found != checked.end()) {
      if (found->second) throw DamagedTableError(dir, *found->second);
      return;
    }
  }
  const std::optional<std::string> problem = inspect(matrix, norms, checksum);
  {
    std::lock_guard lock(checked_mutex);
    checked.emplace(generation, problem);
  }
  if (problem) throw DamagedTableError(dir, *problem);
}

}  // namespace dravik::semantic
