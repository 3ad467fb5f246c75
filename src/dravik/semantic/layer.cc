/*
 * Loads the optional semantic runtime plugin beside the executable, at most once while it
 * succeeds, under one mutex. load_semantic_layer opens the library and checks that it exports both
 * entry points and an interface key equal to the program's. It then keeps the layer the factory
 * returns, and the library is not closed on that path. On failure it stores a reason for
 * semantic_layer_problem and stops looking until forget_missing_runtime clears the flag.
 */
#include "dravik/semantic/layer.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "dravik/semantic/interface_key.h"

namespace dravik::semantic {
namespace {

std::mutex load_mutex;
// Set only by load_problem_locked and never cleared here, so once non-null every later call
// returns it at once.
SemanticLayer* loaded = nullptr;
// True after a load gave no layer; further loads return nullptr without touching the file system.
bool lookup_failed = false;
std::string problem;

// REQUIRES load_mutex held. Returns empty exactly when `loaded` was set.
std::string load_problem_locked() {
  const std::string path = runtime_path().string();
  if (runtime_missing()) return "the semantic component is not installed";
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return "the semantic component " + path + " cannot be loaded: " + (why ? why : "unknown error");
  }
  using Key = const char* (*)();
  using Factory = SemanticLayer* (*)();
  auto key = reinterpret_cast<Key>(::dlsym(handle, "dravik_semantic_interface_key"));
  auto factory = reinterpret_cast<Factory>(::dlsym(handle, "dravik_semantic_layer"));
  if (key == nullptr || factory == nullptr) {
    ::dlclose(handle);
    return "the semantic component " + path + " is not a dravik semantic runtime";
  }
  // A key that differs means the plugin's types may not match this program's, so the handle is
  // closed before any call through the factory.
  if (std::strcmp(key(), DRAVIK_INTERFACE_KEY) != 0) {
    ::dlclose(handle);
    return "the semantic component " + path +
           " was built from other sources than this dravik — rebuild both with ./setup.sh";
  }
  loaded = factory();
  return loaded ? "" : "the semantic component " + path + " gave no layer";
}

}  // namespace

std::filesystem::path runtime_path() {
  std::error_code ec;
  // The error is ignored: a failed read leaves `exe` empty, and the result is then just
  // RUNTIME_FILE, relative to the working directory.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return exe.parent_path() / RUNTIME_FILE;
}

bool runtime_missing() {
  std::error_code ec;
  return !std::filesystem::is_regular_file(runtime_path(), ec);
}

SemanticLayer* load_semantic_layer() {
  std::lock_guard<std::mutex> lock(load_mutex);
  if (loaded != nullptr || lookup_failed) return loaded;
  problem = load_problem_locked();
  lookup_failed = loaded == nullptr;
  return loaded;
}

std::string semantic_layer_problem() {
  std::lock_guard<std::mutex> lock(load_mutex);
  return loaded ? "" : problem;
}

void forget_missing_runtime() {
  std::lock_guard<std::mutex> lock(load_mutex);
  lookup_failed = false;
}

}  // namespace dravik::semantic
