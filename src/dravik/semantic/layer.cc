#include "dravik/semantic/layer.h"

#include <dlfcn.h>

#include <mutex>

namespace dravik::semantic {
namespace {

std::mutex load_mutex;
SemanticLayer* loaded = nullptr;
bool lookup_failed = false;

}  // namespace

std::filesystem::path runtime_path() {
  std::error_code ec;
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
  lookup_failed = true;
  if (runtime_missing()) return nullptr;
  void* handle = ::dlopen(runtime_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  using Factory = SemanticLayer* (*)();
  auto factory = reinterpret_cast<Factory>(::dlsym(handle, "dravik_semantic_layer"));
  if (factory == nullptr) return nullptr;
  loaded = factory();
  lookup_failed = loaded == nullptr;
  return loaded;
}

void forget_missing_runtime() {
  std::lock_guard<std::mutex> lock(load_mutex);
  lookup_failed = false;
}

}  // namespace dravik::semantic
