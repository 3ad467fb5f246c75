#include "dravik/embeddings/kernel_sets.h"

#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace dravik::embeddings::kernels {
namespace {

// Per-thread room of at least `size` floats for attention_head.
float* attention_room(size_t size) {
  thread_local std::vector<float> room;
  if (room.size() < size) room.resize(size);
  return room.data();
}

}  // namespace

namespace sse2 {
namespace {
#define KERNEL_WIDTH 4
#define KERNEL_NAME "sse2"
#include "dravik/embeddings/kernel_body.inc"
#undef KERNEL_WIDTH
#undef KERNEL_NAME
}  // namespace
}  // namespace sse2

// GCC takes the deliberately undefined inputs of some intrinsics
// (_mm512_undefined_epi32) for uninitialised variables.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The wider sets need the compiler's per-function target options.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DRAVIK_WIDE_KERNELS 1

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {
namespace {
#define KERNEL_WIDTH 8
#define KERNEL_NAME "avx2"
#include "dravik/embeddings/kernel_body.inc"
#undef KERNEL_WIDTH
#undef KERNEL_NAME
}  // namespace
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma")
namespace avx512 {
namespace {
#define KERNEL_WIDTH 16
#define KERNEL_NAME "avx512"
#include "dravik/embeddings/kernel_body.inc"
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma,avx512bf16,amx-tile,amx-bf16")
#include "dravik/embeddings/amx_attention.inc"
#pragma GCC pop_options
#undef KERNEL_WIDTH
#undef KERNEL_NAME
}  // namespace
}  // namespace avx512
#pragma GCC pop_options

namespace {

// Linux hands out the tiles' register state only to a process that asks.
bool tiles_permitted() {
  constexpr long ARCH_REQ_XCOMP_PERM = 0x1023, XFEATURE_XTILEDATA = 18;
  return syscall(SYS_arch_prctl, ARCH_REQ_XCOMP_PERM, XFEATURE_XTILEDATA) == 0;
}

}  // namespace
#endif

std::vector<const KernelSet*> supported_kernel_sets() {
  std::vector<const KernelSet*> sets;
#ifdef DRAVIK_WIDE_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")) {
    sets.push_back(&avx512::SET);
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) sets.push_back(&avx2::SET);
#endif
  sets.push_back(&sse2::SET);
  return sets;
}

const TileAttention* tile_attention() {
#ifdef DRAVIK_WIDE_KERNELS
  static const TileAttention tiles{avx512::amx::to_tile_rows, avx512::amx::attention_head_tiles};
  static const TileAttention* const usable = [] {
    __builtin_cpu_init();
    const bool have = supported_kernel_sets().front() == &avx512::SET &&
                      __builtin_cpu_supports("avx512bf16") && __builtin_cpu_supports("amx-tile") &&
                      __builtin_cpu_supports("amx-bf16");
    return have && tiles_permitted() ? &tiles : nullptr;
  }();
  return usable;
#else
  return nullptr;
#endif
}

}  // namespace dravik::embeddings::kernels
