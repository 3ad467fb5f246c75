// The semantic layer of the runtime plugin at `path`, loaded as dravik loads
// it; throws std::runtime_error when the plugin cannot be loaded. The plugin
// stays loaded for the rest of the test program.
#pragma once

#include <dlfcn.h>

#include <stdexcept>

#include "dravik/semantic/layer.h"

namespace dravik::testkit {

inline semantic::SemanticLayer& runtime_plugin_layer(const char* path) {
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(::dlerror());
  using Factory = semantic::SemanticLayer* (*)();
  return *reinterpret_cast<Factory>(::dlsym(handle, "dravik_semantic_layer"))();
}

}  // namespace dravik::testkit
