// The version this dravik was built as, for what it tells about itself (the
// dashboard's overview, the agent protocol's serverInfo). Thread-safe.
#pragma once

#include <string_view>

namespace dravik {

// The project's version, or "dev" for a build without one.
std::string_view build_version();

}  // namespace dravik
