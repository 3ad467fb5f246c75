// The registry as the commands read it. Each step opens the default data
// root's registry (config::registry_db()) for one step and closes it on every
// way out (the handle closes when destroyed); rows print with the texts below.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dravik/config/config.h"
#include "dravik/registry/registry.h"

namespace dravik::commands {

template <class Fn>
auto with_registry(Fn&& fn) {
  registry::Registry registry(config::registry_db());
  return fn(registry);
}

// with_registry for a step that only reads: without a registry file nothing
// is registered, so it returns an empty result (a default-constructed one)
// and creates nothing.
template <class Fn>
auto read_registry(Fn&& fn) {
  using Result = decltype(with_registry(fn));
  if (!std::filesystem::exists(config::registry_db())) return Result{};
  return with_registry(std::forward<Fn>(fn));
}

// The row of the slug a command was given. Prints "error: <message>" on
// standard error and returns nullopt when the slug is unusable or unknown.
// A row its killed run left "indexing" is settled (foreman::settled).
std::optional<registry::RegisteredRepo> registered_row_or_report(
    const std::optional<std::string>& name);

// The value, or "-" when it is absent or empty.
std::string or_dash(const std::optional<std::string>& value);

// The row's status reason, or its status when it has none.
std::string reason_or_status(const registry::RegisteredRepo& row);

// A stored text made safe for a terminal: control characters other than tab
// (ESC, OSC, line breaks, …) shown as escapes instead of being sent to it.
std::string visible(const std::string& text);

}  // namespace dravik::commands
