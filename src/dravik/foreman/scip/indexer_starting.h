// What an attempt calls each time it is about to start the indexer (or the
// build the indexer drives), so that its caller can say an indexer runs only
// when one does: an attempt that takes every kept index starts none. It may
// be called more than once, and from any thread of the attempt; empty, it
// is not called.
#pragma once

#include <functional>

namespace dravik::foreman {

using IndexerStarting = std::function<void()>;

inline void tell_indexer_starting(const IndexerStarting& starting) {
  if (starting) starting();
}

}  // namespace dravik::foreman
