#include "dravik/semantic/runtime/cosine_search.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "dravik/embeddings/blas.h"

namespace dravik::semantic {
namespace {

// Matrix elements below which one more thread costs more than it saves.
constexpr std::size_t kElementsPerThread = std::size_t{1} << 20;

// dots[i] = row i of `matrix` · `query`: the rows are split into bands, one
// single-threaded product per band, on this thread and as many threads of
// our own as the matrix is worth (at most one per core).
void dot_products(const MappedMatrix& matrix, std::span<const float> query,
                  std::vector<float>& dots) {
  const std::size_t rows = matrix.rows();
  const std::size_t dim = matrix.dim();
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  const std::size_t bands = std::clamp<std::size_t>(rows * dim / kElementsPerThread, 1, cores);
  const std::size_t band = (rows + bands - 1) / bands;
  auto product = [&](std::size_t first) {
    const std::size_t count = std::min(band, rows - first);
    embeddings::blas::sgemv(embeddings::blas::Transpose::no, static_cast<int>(count),
                            static_cast<int>(dim), 1.0f, matrix.data() + first * dim,
                            static_cast<int>(dim), query.data(), 0.0f, dots.data() + first);
  };
  embeddings::blas::load();  // a failed load throws here, not on a helper thread
  std::vector<std::jthread> helpers;
  for (std::size_t first = band; first < rows; first += band) helpers.emplace_back(product, first);
  product(0);
}

}  // namespace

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
  dot_products(matrix, query, dots);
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
