// Registry steps of the commands. Each opens "registry.db" under the default
// data root for one step and closes it on every way out (the handle closes
// when destroyed).
#pragma once

#include <optional>
#include <string>

#include "dravik/config/config.h"
#include "dravik/registry/registry.h"

namespace dravik::foreman {

template <class Fn>
auto with_registry(Fn&& fn) {
  registry::Registry registry(config::registry_db());
  return fn(registry);
}

// The row of the slug a command was given. Prints "error: <message>" on
// standard error and returns nullopt when the slug is unusable or unknown.
std::optional<registry::RegisteredRepo> registered_row_or_report(
    const std::optional<std::string>& name);

}  // namespace dravik::foreman
