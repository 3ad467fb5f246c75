#include "dravik/semantic/runtime/cosine_search.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "dravik/embeddings/blas.h"
#include "dravik/embeddings/thread_pool.h"

namespace dravik::semantic {
namespace {

// Matrix elements below which one more thread costs more than it saves.
constexpr std::size_t kElementsPerThread = std::size_t{1} << 20;

// The threads that share large products, one per core, started on first use
// and kept (asleep while idle) for the life of the process. One product at a
// time uses them.
struct BandThreads {
  embeddings::ThreadPool pool{static_cast<int>(std::max(1U, std::thread::hardware_concurrency()))};
  std::mutex in_use;
};

BandThreads& band_threads() {
  static BandThreads* const threads = new BandThreads;  // never destroyed: see above
  return *threads;
}

// dots[i] = row i of `matrix` · `query`. A large matrix is split into bands
// of rows, one single-threaded product per band, on the shared threads; when
// another product holds them, or the matrix is small, everything runs on this
// thread.
void dot_products(const MappedMatrix& matrix, std::span<const float> query,
                  std::vector<float>& dots) {
  const std::size_t rows = matrix.rows();
  const std::size_t dim = matrix.dim();
  auto product = [&](std::size_t first, std::size_t count) {
    embeddings::blas::sgemv(embeddings::blas::Transpose::no, static_cast<int>(count),
                            static_cast<int>(dim), 1.0f, matrix.data() + first * dim,
                            static_cast<int>(dim), query.data(), 0.0f, dots.data() + first);
  };
  const std::size_t wanted = rows * dim / kElementsPerThread;
  if (wanted < 2) return product(0, rows);
  BandThreads& threads = band_threads();
  std::unique_lock lock(threads.in_use, std::try_to_lock);
  if (!lock) return product(0, rows);
  embeddings::blas::load();  // a failed load throws here, not on a pool thread
  const std::size_t bands = std::min(wanted, static_cast<std::size_t>(threads.pool.threads()));
  const std::size_t band = (rows + bands - 1) / bands;
  threads.pool.parallel_for((rows + band - 1) / band, 1, [&](std::size_t b) {
    product(b * band, std::min(band, rows - b * band));
  });
}

}  // namespace

float euclidean_norm(std::span<const float> v) {
  double sum = 0;
  for (float x : v) sum += static_cast<double>(x) * x;
  return static_cast<float>(std::sqrt(sum));
}

bool all_finite(std::span<const float> v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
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
