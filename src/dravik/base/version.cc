/*
 * Returns the build's DRAVIK_VERSION, or "dev" when it is empty.
 */
#include "dravik/base/version.h"

namespace dravik {

std::string_view build_version() {
  constexpr std::string_view kBuilt = DRAVIK_VERSION;
  return kBuilt.empty() ? "dev" : kBuilt;
}

}  // namespace dravik
