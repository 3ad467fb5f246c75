// Exact nearest rows by cosine distance: a BLAS matrix-vector product over
// the whole matrix, then a partial sort of the distances. The product of a
// large matrix is split into bands of rows on a set of threads of our own,
// one per core, started on first use and kept for the life of the process.
//
// Thread safety: pure function of its arguments, safe from any thread; a
// product that finds those threads busy runs on its caller's thread alone.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "dravik/semantic/runtime/mapped_matrix.h"

namespace dravik::semantic {

struct Neighbour {
  std::size_t row = 0;  // row index in the matrix
  float distance = 0;   // 1 − cosine similarity; 1 when either vector is zero,
                        // infinite when it is not a number

  bool operator==(const Neighbour&) const = default;
};

// The at most `limit` rows of `matrix` nearest to `query`, nearest first;
// rows at equal distance in row order. `norms` holds the Euclidean length of
// every row. REQUIRES: query.size() == matrix.dim(), norms.size() == matrix.rows().
std::vector<Neighbour> nearest_rows(const MappedMatrix& matrix, std::span<const float> norms,
                                    std::span<const float> query, std::size_t limit);

// The Euclidean length of `v`, summed in double precision.
float euclidean_norm(std::span<const float> v);

// Whether every value of `v` is finite (no NaN, no infinity).
bool all_finite(std::span<const float> v);

}  // namespace dravik::semantic
