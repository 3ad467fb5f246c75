// Sentence vectors from an encoder's token states: the Pooling and Normalize
// steps of a sentence-transformers pipeline.
#pragma once

#include <vector>

#include "dravik/embeddings/encoder.h"

namespace dravik::embeddings {

enum class Pooling {
  cls,   // the first token's state
  mean,  // the mean of every token's state
};

// One unit-length vector per text of `states`, in order, computed on `pool`.
std::vector<std::vector<float>> pool_and_normalize(const HiddenStates& states, Pooling pooling,
                                                   ThreadPool& pool);

}  // namespace dravik::embeddings
