/*
 * Names a precision and maps the precision setting to one, asking native_int8() whenever no
 * explicit choice is made.
 */
#include "dravik/embeddings/precision.h"

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/embeddings/int8_product.h"

namespace dravik::embeddings {

std::string precision_name(Precision precision) {
  return precision == Precision::int8 ? "int8" : "fp32";
}

Precision choose_precision(const std::optional<std::string>& setting) {
  // Comparing the optional to a string is false when it is absent, so an absent setting falls
  // through to the processor check.
  if (setting == "fp32") return Precision::fp32;
  if (setting && !setting->empty() && *setting != "auto") {
    throw ValueError("DRAVIK_EMBEDDING_PRECISION must be fp32 or auto, got " +
                     text::quoted(*setting));
  }
  return native_int8() ? Precision::int8 : Precision::fp32;
}

}  // namespace dravik::embeddings
