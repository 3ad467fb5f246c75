// How far a long loop over a known number of items has come, for another
// thread to tell: the loop sets `total` once it knows it and counts `done`
// as it goes; a reader loads both whenever it likes. Lock-free.
#pragma once

#include <atomic>
#include <cstddef>

namespace dravik {

struct ProgressCount {
  std::atomic<std::size_t> done{0};
  std::atomic<std::size_t> total{0};
};

}  // namespace dravik
