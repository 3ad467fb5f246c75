// The arithmetic of the encoder's linear layers.
//
// fp32 on OpenBLAS is the reference. int8 (weights quantized once per model
// load, activation rows at each pass; see int8_product.h) is several times
// faster where the processor multiplies int8 natively, and its vectors stay
// within a cosine of 0.99 of the reference. A model's vectors therefore
// depend on the precision it encoded with: whatever keys stored vectors by
// model must key them by precision too.
//
// Thread safety: all functions may be called from any thread.
#pragma once

#include <optional>
#include <string>

namespace dravik::embeddings {

enum class Precision { fp32, int8 };

// "fp32" or "int8".
std::string precision_name(Precision precision);

// The precision for a setting of DRAVIK_EMBEDDING_PRECISION: "fp32" forces
// the reference; absent, empty or "auto" choose int8 where the processor
// multiplies int8 natively (native_int8()) and fp32 elsewhere. Throws
// ValueError for any other setting.
Precision choose_precision(const std::optional<std::string>& setting);

}  // namespace dravik::embeddings
