// OpenBLAS, loaded on first use with settings chosen for this machine.
//
// The library is opened with dlopen() instead of being linked, because it
// reads its settings from the environment once, when it is loaded:
//  - OPENBLAS_CORETYPE: the OpenBLAS that Debian ships does not recognise
//    recent processors and falls back to its oldest SSE3 kernels (about 20
//    times slower here). Unless the variable is set already, it is set from
//    the processor's features (AVX-512: SkylakeX, AVX2 with FMA: Haswell).
//  - OPENBLAS_NUM_THREADS: every product runs on the thread that calls it;
//    callers that want parallel work split it over threads of their own
//    (the encoder's pool, the vector search). Unless the variable is set
//    already, it is set to 1 so that OpenBLAS starts no threads of its own,
//    and after loading its thread count is set to 1 in any case: OpenBLAS's
//    threads would compete with ours for the cores, and its thread pool
//    must never be what a product waits on.
// Both defaults are chosen by set_environment() (blas_environment.h), which
// the program calls at start-up, before it has threads.
// Every user of OpenBLAS in the process must come through here: a library
// linked directly would be loaded, and set up, before these choices.
//
// Thread safety: all functions may be called from any thread.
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

// The kernel family OpenBLAS runs ("SkylakeX", "Haswell", ...).
std::string core_name();

// Loads OpenBLAS now. Throws SemanticExtraMissingError (the runtime's
// component is incomplete) when it cannot be loaded; every function above
// does so on first use.
void load();

}  // namespace dravik::embeddings::blas
