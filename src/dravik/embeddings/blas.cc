/*
 * Loads OpenBLAS at run time on first use, resolves four entry points into a function-local
 * static, limits the library to one thread and forwards row-major single-precision gemm and gemv
 * calls to it. A failed load or a missing entry point surfaces as SemanticExtraMissingError with
 * the install hint. load() lets a caller trigger loading, and its errors, before the first
 * product.
 */
#include "dravik/embeddings/blas.h"

#include <cblas.h>
#include <dlfcn.h>

#include "dravik/embeddings/blas_environment.h"
#include "dravik/embeddings/extra_missing.h"

namespace dravik::embeddings::blas {
namespace {

// The library's entry points; their declarations come from its header.
struct OpenBlas {
  decltype(&cblas_sgemm) sgemm = nullptr;
  decltype(&cblas_sgemv) sgemv = nullptr;
  decltype(&openblas_set_num_threads) set_num_threads = nullptr;
  decltype(&openblas_get_corename) get_corename = nullptr;
};

template <class F>
void resolve(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  if (function == nullptr) throw SemanticExtraMissingError(INSTALL_HINT);
}

OpenBlas open_library() {
  // set_environment runs before dlopen, so whatever it sets is already in place while the library
  // loads.
  set_environment();
  // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps the library's symbols out of
  // the global namespace.
  void* library = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // The dlerror text is thrown and caught at once so that raise_from_current runs while it is
    // the current exception.
    try {
      throw RuntimeError(std::string("cannot load OpenBLAS: ") + ::dlerror());
    } catch (const RuntimeError&) {
      raise_from_current(SemanticExtraMissingError(INSTALL_HINT));
    }
  }
  OpenBlas blas;
  resolve(library, "cblas_sgemm", blas.sgemm);
  resolve(library, "cblas_sgemv", blas.sgemv);
  resolve(library, "openblas_set_num_threads", blas.set_num_threads);
  resolve(library, "openblas_get_corename", blas.get_corename);
  // Every later call runs single-threaded inside the library.
  blas.set_num_threads(1);
  return blas;
}

const OpenBlas& library() {
  // This static is initialized once even with concurrent callers. If open_library throws, nothing
  // is stored and the next call tries again.
  static const OpenBlas blas = open_library();
  return blas;
}

CBLAS_TRANSPOSE cblas(Transpose transpose) {
  return transpose == Transpose::yes ? CblasTrans : CblasNoTrans;
}

}  // namespace

void load() { library(); }

void sgemm(Transpose transpose_a, Transpose transpose_b, int m, int n, int k, float alpha,
           const float* a, int lda, const float* b, int ldb, float beta, float* c, int ldc) {
  // In row-major order, each leading dimension is the distance between consecutive rows.
  library().sgemm(CblasRowMajor, cblas(transpose_a), cblas(transpose_b), m, n, k, alpha, a, lda, b,
                  ldb, beta, c, ldc);
}

void sgemv(Transpose transpose_a, int m, int n, float alpha, const float* a, int lda,
           const float* x, float beta, float* y) {
  // An increment of 1 means x and y are read and written as contiguous arrays.
  library().sgemv(CblasRowMajor, cblas(transpose_a), m, n, alpha, a, lda, x, 1, beta, y, 1);
}

std::string core_name() { return library().get_corename(); }

}  // namespace dravik::embeddings::blas
