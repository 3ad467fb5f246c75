// Which repository paths hold stubs: files that declare what code elsewhere
// defines (a Python stub beside its module, a TypeScript declaration file
// beside the JavaScript it types). An answer names the implementation
// first. A pure function of the path text; thread-safe.
#pragma once

#include <string_view>

namespace dravik::symbols {

// True for "x.pyi", "x.d.ts", "x.d.mts" and "x.d.cts".
inline bool is_stub_path(std::string_view path) {
  return path.ends_with(".pyi") || path.ends_with(".d.ts") || path.ends_with(".d.mts") ||
         path.ends_with(".d.cts");
}

}  // namespace dravik::symbols
