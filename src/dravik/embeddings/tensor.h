// Named float32 tensors as read from a model's weights file.
//
// Both weight readers (safetensors, torch zip) return a TensorMap holding
// every floating-point tensor of the file converted to float32, row-major and
// contiguous; tensors of other element types (integer buffers such as
// position ids) are checked and left out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dravik::embeddings {

struct Tensor {
  std::vector<int64_t> shape;
  std::vector<float> data;  // row-major, size == product of shape
};

using TensorMap = std::map<std::string, Tensor>;

// Element types a weights file may store.
enum class ElementType { float32, float16, bfloat16, other };

// Bytes per element of a floating-point type.
size_t element_size(ElementType type);

// Number of elements of `shape`; throws ValueError naming `what` when an
// extent is negative or the count overflows.
uint64_t element_count(const std::vector<int64_t>& shape, const std::string& what);

// Converts `count` little-endian elements of `type` at `bytes` to float32.
// REQUIRES: type is a floating-point type; `out` holds `count` floats.
void convert_to_float(ElementType type, const unsigned char* bytes, size_t count, float* out);

// "[2, 384]" for messages.
std::string shape_text(const std::vector<int64_t>& shape);

}  // namespace dravik::embeddings
