#include "dravik/semantic/runtime/encoding_cost.h"

#include "dravik/chunker/limits.h"

namespace dravik::semantic {
namespace {

// Model tokens per estimated token (code points / 4) of source code.
constexpr double TOKENS_PER_ESTIMATE = 1.3;
// The fixed price of a text, in tokens.
constexpr double TOKENS_PER_TEXT = 8;

}  // namespace

double encoding_cost(std::string_view text, std::size_t width) {
  const double tokens = TOKENS_PER_ESTIMATE * chunker::detail::tokens(text) + TOKENS_PER_TEXT;
  return tokens + tokens * tokens / (6.0 * static_cast<double>(width));
}

}  // namespace dravik::semantic
