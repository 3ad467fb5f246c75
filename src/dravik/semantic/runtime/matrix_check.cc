#include "dravik/semantic/runtime/matrix_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "dravik/base/uuid.h"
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
// Generation and stamp → the finding of its check (nullopt: sound).
std::unordered_map<std::string, std::optional<std::string>> checked;

// Whether the directory holds a record of a sound check of `generation`
// with `stamp`.
bool recorded_sound(int dir_fd, const std::string& generation, const std::string& stamp) {
  const int fd = ::openat(dir_fd, check_record_name(generation).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text(stamp.size() + 1, '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  ::close(fd);
  return n == static_cast<ssize_t>(stamp.size()) && text.compare(0, stamp.size(), stamp) == 0;
}

// Records a sound check in the directory, written aside and renamed into
// place so that a reader never sees half a record. Best-effort: a directory
// that takes no record (read-only, or the table replaced and on its way
// out) is left as it is.
bool still_named(int dir_fd, const std::filesystem::path& dir) {
  struct stat held {};
  struct stat named {};
  return ::fstat(dir_fd, &held) == 0 && ::stat(dir.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void record_sound(int dir_fd, const std::filesystem::path& dir, const std::string& generation,
                  const std::string& stamp) {
  if (!still_named(dir_fd, dir)) return;
  const std::string aside = "." + check_record_name(generation) + "-" + uuid4_hex();
  const int fd = ::openat(dir_fd, aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool written =
      ::write(fd, stamp.data(), stamp.size()) == static_cast<ssize_t>(stamp.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed ||
      ::renameat(dir_fd, aside.c_str(), dir_fd, check_record_name(generation).c_str()) != 0) {
    ::unlinkat(dir_fd, aside.c_str(), 0);
    return;
  }
  // A writer that replaced the table meanwhile deletes the directory: leave
  // it nothing to trip over.
  if (!still_named(dir_fd, dir)) ::unlinkat(dir_fd, check_record_name(generation).c_str(), 0);
}

}  // namespace

std::string check_record_name(const std::string& generation) { return "checked-" + generation; }

void check_matrix_once(int dir_fd, const std::filesystem::path& dir, const std::string& generation,
                       const std::string& stamp, const MappedMatrix& matrix,
                       std::span<const float> norms, const std::optional<std::string>& checksum) {
  const std::string key = generation + "\n" + stamp;
  {
    std::lock_guard lock(checked_mutex);
    auto found = checked.find(key);
    if (found != checked.end()) {
      if (found->second) throw DamagedTableError(dir, *found->second);
      return;
    }
  }
  const bool on_record = !stamp.empty() && recorded_sound(dir_fd, generation, stamp);
  const std::optional<std::string> problem =
      on_record ? std::nullopt : inspect(matrix, norms, checksum);
  {
    std::lock_guard lock(checked_mutex);
    checked.emplace(key, problem);
  }
  if (problem) throw DamagedTableError(dir, *problem);
  if (!on_record && !stamp.empty()) record_sound(dir_fd, dir, generation, stamp);
}

}  // namespace dravik::semantic
