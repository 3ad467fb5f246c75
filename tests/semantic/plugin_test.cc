// The built plugin as the program loads it.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "dravik/semantic/interface_key.h"
#include "dravik/semantic/layer.h"

namespace dravik::semantic {
namespace {

TEST(PluginTest, ExportsItsKeyAndLayer) {
  void* handle = ::dlopen(RUNTIME_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  using Key = const char* (*)();
  using Factory = SemanticLayer* (*)();
  auto key = reinterpret_cast<Key>(::dlsym(handle, "dravik_semantic_interface_key"));
  auto factory = reinterpret_cast<Factory>(::dlsym(handle, "dravik_semantic_layer"));
  ASSERT_TRUE(key && factory);
  EXPECT_STREQ(key(), DRAVIK_INTERFACE_KEY);
  EXPECT_NE(factory(), nullptr);
  // The static code inside (here the tree-sitter runtime) stays private.
  EXPECT_EQ(::dlsym(handle, "ts_parser_new"), nullptr);
}

}  // namespace
}  // namespace dravik::semantic
