// The entry points of libdravik_semantic_runtime.so (see layer.h).
#include "dravik/semantic/interface_key.h"
#include "dravik/semantic/runtime/runtime_layer.h"

// Exported unmangled; returns the interface key this plugin was built with.
extern "C" __attribute__((visibility("default"))) const char* dravik_semantic_interface_key() {
  return DRAVIK_INTERFACE_KEY;
}

extern "C" __attribute__((visibility("default"))) dravik::semantic::SemanticLayer*
dravik_semantic_layer() {
  // Built on the first call; every call returns this one instance.
  static dravik::semantic::RuntimeLayer layer;
  return &layer;
}
