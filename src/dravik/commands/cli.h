// The `dravik` program's front door: removed-option check, environment note,
// the eight subcommands with their arguments (parsed by parser.h) and
// dispatch to one command handler (commands.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dravik/commands/parser.h"

namespace dravik::commands {

// Runs one invocation and returns the process exit status. `argv` excludes the
// program name. Failures escaping the handler propagate to the caller.
int run_main(const std::vector<std::string>& argv);

// Parses `argv` against the eight subcommands. Prints help (stdout) or the
// usage error (stderr) itself.
ParseResult parse_arguments(const std::vector<std::string>& argv);

namespace detail {
// The first removed option in `argv` (by the text before any "="), with its
// replacement text; nullopt when none is present.
struct RemovedOption {
  std::string key;
  std::string replacement;
};
std::optional<RemovedOption> find_removed_option(const std::vector<std::string>& argv);
}  // namespace detail

}  // namespace dravik::commands
