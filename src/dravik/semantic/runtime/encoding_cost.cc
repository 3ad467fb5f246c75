#include "dravik/semantic/runtime/encoding_cost.h"

#include "dravik/chunker/limits.h"

namespace dravik::semantic {
namespace {

// The fixed price of a text, in estimated tokens (about 50 code points).
constexpr double TOKENS_PER_TEXT = 12;
// At this many times the width, in estimated tokens, attention costs as much
// as the rest: measured on the test model (width 384) at about 1,900 code
// points of code, batches of 32 texts of one length on 2 cores.
constexpr double ATTENTION_WIDTHS = 1.25;

}  // namespace

double encoding_cost(std::string_view text, std::size_t width) {
  const double tokens = chunker::detail::tokens(text);
  return TOKENS_PER_TEXT + tokens +
         tokens * tokens / (ATTENTION_WIDTHS * static_cast<double>(width));
}

}  // namespace dravik::semantic
