/*
 * Provides the element-type helpers that the weight readers share: byte widths, overflow-checked
 * element counts, conversion of F32, F16 and BF16 bytes to float32, and shape text for messages.
 * Conversion copies the file's bytes straight into host floats, which only works on a
 * little-endian host; the static_assert enforces that.
 */
#include "dravik/embeddings/tensor.h"

#include <bit>
#include <cstring>

#include "dravik/base/error.h"

namespace dravik::embeddings {
namespace {

static_assert(std::endian::native == std::endian::little,
              "weights files are little-endian and read in place");

float half_to_float(uint16_t h) {
  uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  uint32_t exponent = (h >> 10) & 0x1fu;
  uint32_t mantissa = h & 0x3ffu;
  if (exponent == 0) {
    // Zero or subnormal: the value is mantissa * 2^-24.
    float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
    return sign ? -magnitude : magnitude;
  }
  if (exponent == 0x1f) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
  // Normal values rebias the exponent from 15 to 127 by adding 112 and shift the 10 mantissa bits
  // to the top of 23. For 0x3c00, exponent 15 and mantissa 0 give 127 << 23, which is 1.0f.
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

}  // namespace

size_t element_size(ElementType type) {
  switch (type) {
    case ElementType::float32:
      return 4;
    case ElementType::float16:
    case ElementType::bfloat16:
      return 2;
    case ElementType::other:
      break;
  }
  return 0;
}

uint64_t element_count(const std::vector<int64_t>& shape, const std::string& what) {
  uint64_t count = 1;
  for (int64_t extent : shape) {
    if (extent < 0) throw ValueError(what + ": negative extent in shape " + shape_text(shape));
    // The count is capped at 2^48 - 1, and a zero extent skips the check and gives 0. For [70000,
    // 70000, 70000], the first two give 4.9e9, which exceeds (2^48 - 1) / 70000 ≈ 4.02e9, so it
    // throws.
    if (extent != 0 && count > UINT64_C(0xffffffffffff) / static_cast<uint64_t>(extent)) {
      throw ValueError(what + ": shape " + shape_text(shape) + " is too large");
    }
    count *= static_cast<uint64_t>(extent);
  }
  return count;
}

// The caller supplies count * element_size(type) bytes and room for count floats;
// ElementType::other writes nothing.
void convert_to_float(ElementType type, const unsigned char* bytes, size_t count, float* out) {
  switch (type) {
    case ElementType::float32:
      std::memcpy(out, bytes, count * 4);
      return;
    case ElementType::float16:
      for (size_t i = 0; i < count; ++i) {
        uint16_t h;
        std::memcpy(&h, bytes + 2 * i, 2);
        out[i] = half_to_float(h);
      }
      return;
    case ElementType::bfloat16:
      for (size_t i = 0; i < count; ++i) {
        uint16_t b;
        std::memcpy(&b, bytes + 2 * i, 2);
        // bfloat16 is the top half of a float32, so shifting left by 16 restores it exactly.
        out[i] = std::bit_cast<float>(static_cast<uint32_t>(b) << 16);
      }
      return;
    case ElementType::other:
      break;
  }
}

std::string shape_text(const std::vector<int64_t>& shape) {
  // Example: {768, 3072} gives "[768, 3072]", and an empty shape gives "[]".
  std::string text = "[";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

}  // namespace dravik::embeddings
