// The `dravik` program's front door: removed-option check, environment note,
// argument parsing and dispatch to one command handler.
//
// Parsing follows the conventions of a classic subcommand parser: help on
// standard output with status 0, usage errors on standard error with status 2.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dravik/foreman/options.h"

namespace dravik::foreman {

// Runs one invocation and returns the process exit status. `argv` excludes the
// program name. Failures escaping the handler propagate to the caller.
int run_main(const std::vector<std::string>& argv);

// Outcome of parsing a command line: either options to dispatch, or the exit
// status of a help request or usage error whose text was already printed.
struct ParseResult {
  std::optional<Options> options;
  int exit_status = 0;
};

// Parses `argv` against the seven subcommands. Prints help (stdout) or the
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

}  // namespace dravik::foreman
