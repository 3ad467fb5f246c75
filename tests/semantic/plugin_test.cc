// The built plugin as the program loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "dravik/semantic/interface_key.h"
#include "dravik/semantic/layer.h"
#include "scratch.h"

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

  // A search caller outside the plugin sees its error kinds as its own.
  testkit::ScratchDir dir;
  SemanticSearchOptions options;
  options.root = dir.path();
  EXPECT_THROW(factory()->semantic_search("app", "where is it", 10, options), NoSemanticIndexError);
}

}  // namespace
}  // namespace dravik::semantic
