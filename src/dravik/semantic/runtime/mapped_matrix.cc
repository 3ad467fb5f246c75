/*
 * The constructor checks that the file's size is exactly rows × dim floats, then maps it read-only
 * and shared. The move operations hand over the pointer and leave the source empty, so only one
 * object ever unmaps a region. unmap recomputes the length from rows_ × dim_, which equals the
 * mapped length because the size was checked.
 */
#include "dravik/semantic/runtime/mapped_matrix.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "dravik/base/error.h"
#include "dravik/semantic/runtime/damaged_table.h"

namespace dravik::semantic {

MappedMatrix::MappedMatrix(int fd, const std::filesystem::path& path, std::size_t rows,
                           std::size_t dim)
    : rows_(rows), dim_(dim) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw os_error(errno, "cannot read " + path.string());
  // The division form avoids overflow. Example on 64-bit: with dim 2, any rows above about 2^61
  // overflows, so expected becomes 0 and the size check always fails. A dim of 0 skips the
  // division.
  const bool overflows = dim != 0 && rows > SIZE_MAX / sizeof(float) / dim;
  const std::size_t expected = overflows ? 0 : rows * dim * sizeof(float);
  if (overflows || static_cast<std::size_t>(st.st_size) != expected) {
    throw DamagedTableError(path.parent_path(), "its matrix file " + path.filename().string() +
                                                    " holds " + std::to_string(st.st_size) +
                                                    " bytes where " + std::to_string(rows) +
                                                    " rows of " + std::to_string(dim) +
                                                    " floats take " + std::to_string(expected));
  }
  // An empty matrix (0 rows or dim 0) is never mapped, because a zero-length mmap fails; data_
  // stays null.
  if (expected == 0) return;
  void* p = ::mmap(nullptr, expected, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) throw os_error(errno, "cannot map " + path.string());
  data_ = static_cast<const float*>(p);
}

MappedMatrix::MappedMatrix(MappedMatrix&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      rows_(std::exchange(other.rows_, 0)),
      dim_(std::exchange(other.dim_, 0)) {}

MappedMatrix& MappedMatrix::operator=(MappedMatrix&& other) noexcept {
  if (this != &other) {
    // The region this object already holds is released before it takes over the other's.
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    rows_ = std::exchange(other.rows_, 0);
    dim_ = std::exchange(other.dim_, 0);
  }
  return *this;
}

MappedMatrix::~MappedMatrix() { unmap(); }

void MappedMatrix::unmap() noexcept {
  if (data_ != nullptr) ::munmap(const_cast<float*>(data_), rows_ * dim_ * sizeof(float));
  data_ = nullptr;
}

}  // namespace dravik::semantic
