// One registry step of a command: opens "registry.db" under the default data
// root, runs `fn` on it and closes it on every way out (the handle closes
// when destroyed).
#pragma once

#include "dravik/config/config.h"
#include "dravik/registry/registry.h"

namespace dravik::foreman {

template <class Fn>
auto with_registry(Fn&& fn) {
  registry::Registry registry(config::data_dir() / "registry.db");
  return fn(registry);
}

}  // namespace dravik::foreman
