// The environment OpenBLAS reads when it is loaded (see blas.h): the kernel
// family for this processor and one thread. Header-only, so the program can
// choose it at start-up without linking the embedding runtime.
//
// setenv() is not safe while other threads may read the environment (a
// thread starting a child does), so the program calls this first thing in
// main(), while it has one thread; blas.h calls it again before loading,
// which then changes nothing. Variables already set are kept.
#pragma once

#include <cstdlib>

namespace dravik::embeddings::blas {

inline void set_environment() {
  const auto set_default = [](const char* name, const char* value) {
    if (std::getenv(name) == nullptr) ::setenv(name, value, 0);
  };
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")) {
    set_default("OPENBLAS_CORETYPE", "SkylakeX");
  } else if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    set_default("OPENBLAS_CORETYPE", "Haswell");
  }
  set_default("OPENBLAS_NUM_THREADS", "1");
}

}  // namespace dravik::embeddings::blas
