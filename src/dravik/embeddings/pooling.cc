/*
 * Turns a batch's token states into one unit-length vector per text. Each text's rows are found
 * through the offsets and pooled on the thread pool, either by taking its first row or by taking
 * the mean of its rows, and then normalized.
 */
#include "dravik/embeddings/pooling.h"

#include "dravik/embeddings/kernels.h"

namespace dravik::embeddings {

std::vector<std::vector<float>> pool_and_normalize(const HiddenStates& states, Pooling pooling,
                                                   ThreadPool& pool) {
  // The offsets hold one boundary more than there are texts; empty offsets mean no texts.
  const size_t texts = states.offsets.empty() ? 0 : states.offsets.size() - 1;
  const size_t width = states.width;
  std::vector<std::vector<float>> vectors(texts, std::vector<float>(width, 0.0f));
  pool.parallel_for(texts, 1, [&](size_t t) {
    float* out = vectors[t].data();
    const float* rows = states.values.data() + states.offsets[t] * width;
    const size_t count = states.offsets[t + 1] - states.offsets[t];
    if (pooling == Pooling::cls) {
      // Adding the first row into the zeroed vector copies it.
      kernels::accumulate(out, rows, width);
    } else {
      for (size_t row = 0; row < count; ++row) kernels::accumulate(out, rows + row * width, width);
      // Mean pooling: three tokens, for example, sum to a row that is then scaled by 1/3.
      kernels::scale(out, 1.0f / static_cast<float>(count), width);
    }
    kernels::normalize(out, width);
  });
  return vectors;
}

}  // namespace dravik::embeddings
