#include "dravik/embeddings/int8_product.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <oneapi/dnnl/dnnl.hpp>

namespace dravik::embeddings {
namespace {

using dnnl::memory;

// Never destroyed: products and per-thread streams that outlive static
// destruction (a model held in a static handle) still refer to it.
const dnnl::engine& cpu() {
  static const auto* engine = new dnnl::engine(dnnl::engine::kind::cpu, 0);
  return *engine;
}

// oneDNN takes its thread count from OpenMP, per calling thread: one thread
// runs the product inline, without a parallel region.
void keep_to_this_thread() {
  thread_local bool limited = false;
  if (!limited) {
    omp_set_num_threads(1);
    limited = true;
  }
}

// Per-thread room for a kernel's scratch memory, grown as needed.
void* scratch(size_t size) {
  thread_local std::vector<std::uint8_t> room;
  if (room.size() < size) room.resize(size);
  return room.data();
}

}  // namespace

bool native_int8() {
  switch (dnnl::get_effective_cpu_isa()) {
    case dnnl::cpu_isa::avx2_vnni:
    case dnnl::cpu_isa::avx512_core_vnni:
    case dnnl::cpu_isa::avx512_core_bf16:
    case dnnl::cpu_isa::avx512_core_amx:
      return true;
    default:
      return false;
  }
}

struct Int8Product::Kernel {
  memory::desc a, dot;
  dnnl::matmul matmul;
  memory weights;  // in the layout the kernel chose
  memory::desc scratch;
};

Int8Product::Int8Product(const float* weight, size_t outputs, size_t inputs)
    : outputs_(outputs), inputs_(inputs), scales_(outputs), sums_(outputs) {
  keep_to_this_thread();
  std::vector<std::int8_t> quantized(outputs * inputs);
  for (size_t j = 0; j < outputs; ++j) {
    const float* row = weight + j * inputs;
    float largest = 0;
    for (size_t i = 0; i < inputs; ++i) largest = std::max(largest, std::fabs(row[i]));
    const float scale = largest > 0 ? largest / 127.0f : 1.0f;
    std::int32_t sum = 0;
    for (size_t i = 0; i < inputs; ++i) {
      const auto q = static_cast<std::int8_t>(std::lrint(row[i] / scale));
      quantized[j * inputs + i] = q;
      sum += q;
    }
    scales_[j] = scale;
    sums_[j] = static_cast<float>(sum);
  }

  const auto m = static_cast<memory::dim>(BLOCK_ROWS);
  const auto n = static_cast<memory::dim>(outputs);
  const auto k = static_cast<memory::dim>(inputs);
  kernel_ = std::make_unique<Kernel>();
  kernel_->a = memory::desc({m, k}, memory::data_type::u8, memory::format_tag::ab);
  kernel_->dot = memory::desc({m, n}, memory::data_type::s32, memory::format_tag::ab);
  // The weights as the product reads them: [inputs x outputs], stored with
  // the inputs of one output together (W's own rows).
  memory::desc given({k, n}, memory::data_type::s8, memory::format_tag::ba);
  memory::desc chosen({k, n}, memory::data_type::s8, memory::format_tag::any);
  dnnl::primitive_attr attributes;
  attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
  dnnl::matmul::primitive_desc plan(dnnl::matmul::desc(kernel_->a, chosen, kernel_->dot),
                                    attributes, cpu());
  kernel_->matmul = dnnl::matmul(plan);
  kernel_->scratch = plan.scratchpad_desc();
  memory source(given, cpu(), quantized.data());
  kernel_->weights = memory(plan.weights_desc(), cpu());
  dnnl::stream stream(cpu());
  dnnl::reorder(source, kernel_->weights).execute(stream, source, kernel_->weights);
  stream.wait();
}

Int8Product::~Int8Product() = default;
Int8Product::Int8Product(Int8Product&&) noexcept = default;

void Int8Product::multiply(const std::uint8_t* a, std::int32_t* dot) const {
  keep_to_this_thread();
  thread_local dnnl::stream stream(cpu());
  memory a_memory(kernel_->a, cpu(), const_cast<std::uint8_t*>(a));
  memory dot_memory(kernel_->dot, cpu(), dot);
  memory scratch_memory(kernel_->scratch, cpu(), scratch(kernel_->scratch.get_size()));
  kernel_->matmul.execute(stream, {{DNNL_ARG_SRC, a_memory},
                                   {DNNL_ARG_WEIGHTS, kernel_->weights},
                                   {DNNL_ARG_DST, dot_memory},
                                   {DNNL_ARG_SCRATCHPAD, scratch_memory}});
  stream.wait();
}

}  // namespace dravik::embeddings
