/*
 * Estimates tokens as text::length divided by 4, so 10 characters give 2.
 */
#include "dravik/chunker/limits.h"

#include "dravik/base/text.h"

namespace dravik::chunker::detail {

int tokens(std::string_view text) { return static_cast<int>(text::length(text) / 4); }

}  // namespace dravik::chunker::detail
