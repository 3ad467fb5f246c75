// A read-only memory map of a row-major float32 matrix file.
//
// The file holds rows × dim floats and nothing else; a file of any other
// size is damaged and refused. The map is shared with the page cache, so
// several readers of one table cost its size once. Move-only; a const
// MappedMatrix may be read from several threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace dravik::semantic {

class MappedMatrix {
 public:
  // Maps `fd`'s file (the descriptor is not kept), a table's matrix file at
  // `path`. Throws DamagedTableError when its size is not rows × dim × 4
  // bytes, OsError when it cannot be mapped.
  MappedMatrix(int fd, const std::filesystem::path& path, std::size_t rows, std::size_t dim);
  MappedMatrix(MappedMatrix&& other) noexcept;
  MappedMatrix& operator=(MappedMatrix&& other) noexcept;
  MappedMatrix(const MappedMatrix&) = delete;
  MappedMatrix& operator=(const MappedMatrix&) = delete;
  ~MappedMatrix();

  std::size_t rows() const { return rows_; }
  std::size_t dim() const { return dim_; }
  // All rows × dim floats; empty when the matrix has no rows.
  const float* data() const { return data_; }
  // REQUIRES: i < rows().
  std::span<const float> row(std::size_t i) const { return {data_ + i * dim_, dim_}; }

 private:
  void unmap() noexcept;

  const float* data_ = nullptr;
  std::size_t rows_ = 0;
  std::size_t dim_ = 0;
};

}  // namespace dravik::semantic
