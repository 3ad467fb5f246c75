#include "dravik/semantic/runtime/cosine_search.h"

#include <algorithm>
#include <cmath>

#include "dravik/embeddings/blas.h"

namespace dravik::semantic {

float euclidean_norm(std::span<const float> v) {
  double sum = 0;
  for (float x : v) sum += static_cast<double>(x) * x;
  return static_cast<float>(std::sqrt(sum));
}

std::vector<Neighbour> nearest_rows(const MappedMatrix& matrix, std::span<const float> norms,
                                    std::span<const float> query, std::size_t limit) {
  const std::size_t rows = matrix.rows();
  limit = std::min(limit, rows);
  if (limit == 0) return {};
  std::vector<float> dots(rows);
  embeddings::blas::sgemv(embeddings::blas::Transpose::no, static_cast<int>(rows),
                          static_cast<int>(matrix.dim()), 1.0f, matrix.data(),
                          static_cast<int>(matrix.dim()), query.data(), 0.0f, dots.data());
  const float query_norm = euclidean_norm(query);
  std::vector<Neighbour> all(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const float scale = norms[i] * query_norm;
    const float distance = scale > 0 ? 1.0f - dots[i] / scale : 1.0f;
    // A non-finite component makes the distance NaN: such rows come last.
    all[i] = {i, std::isnan(distance) ? INFINITY : distance};
  }
  auto nearer = [](const Neighbour& a, const Neighbour& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.row < b.row);
  };
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(limit), all.end(),
                    nearer);
  all.resize(limit);
  return all;
}

}  // namespace dravik::semantic
