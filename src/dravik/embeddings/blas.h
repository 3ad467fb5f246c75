// OpenBLAS, loaded on first use with settings chosen for this machine.
//
// The library is opened with dlopen() instead of being linked, because it
// reads its settings from the environment once, when it is loaded:
//  - OPENBLAS_CORETYPE: the OpenBLAS that Debian ships does not recognise
//    recent processors and falls back to its oldest SSE3 kernels (about 20
//    times slower here). Unless the variable is set already, it is set from
//    the processor's features (AVX-512: SkylakeX, AVX2 with FMA: Haswell).
//  - OPENBLAS_THREAD_TIMEOUT: OpenBLAS's threads keep polling for work for a
//    while after each multi-threaded product. The encoder calls OpenBLAS on
//    one thread at a time from its own pool, so unless the variable is set
//    already, OpenBLAS's threads go to sleep at once instead of competing
//    with that pool.
// Every user of OpenBLAS in the process must come through here: a library
// linked directly would be loaded, and set up, before these choices.
//
// Thread safety: all functions may be called from any thread; set_threads()
// changes a process-wide setting.
#pragma once

#include <string>

namespace dravik::embeddings::blas {

enum class Transpose { no, yes };

// C = alpha * op(A) * op(B) + beta * C, row-major (cblas_sgemm).
void sgemm(Transpose transpose_a, Transpose transpose_b, int m, int n, int k, float alpha,
           const float* a, int lda, const float* b, int ldb, float beta, float* c, int ldc);
// y = alpha * op(A) * x + beta * y, row-major (cblas_sgemv).
void sgemv(Transpose transpose_a, int m, int n, float alpha, const float* a, int lda,
           const float* x, float beta, float* y);

// The number of threads OpenBLAS uses for the following products.
void set_threads(int threads);
int threads();
// The kernel family OpenBLAS runs ("SkylakeX", "Haswell", ...).
std::string core_name();

// Loads OpenBLAS now. Throws SemanticExtraMissingError (the runtime's
// component is incomplete) when it cannot be loaded; every function above
// does so on first use.
void load();

}  // namespace dravik::embeddings::blas
