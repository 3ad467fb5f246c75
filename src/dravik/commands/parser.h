// A small subcommand parser with the conventions of a classic one: help on
// standard output with status 0, usage errors on standard error with status
// 2, "--" ending the options, "--name=value" and "--name value" alike, and
// mutually exclusive option pairs. It knows nothing of dravik's subcommands:
// cli.cc declares them. Stateless; thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dravik/commands/commands.h"

namespace dravik::commands {

// Thrown by an argument's `apply` for a value it cannot take; parse() prints
// the message as the subcommand's usage error.
struct UsageError {
  std::string message;
};

// One argument of a subcommand. Options take a value unless `flag` is set;
// `apply` stores the value (or "" for a flag) into the record and throws
// UsageError for a value it cannot take.
struct Argument {
  std::vector<std::string> names;  // {"path"} for a positional, else option spellings
  std::string metavar;             // value placeholder shown in help; empty for flags
  std::string help;
  bool flag = false;
  bool positional = false;
  std::function<void(Options&, const std::string& name, const std::string& value)> apply;
};

struct Subcommand {
  std::string name;
  std::string help;
  Handler handler;
  std::vector<Argument> arguments;
  std::vector<std::pair<std::string, std::string>> exclusive;  // pairs that cannot meet
  std::function<void(Options&)> defaults;
};

// A positional argument and a value option whose value `store` keeps as given.
Argument positional(std::string name, std::string help,
                    std::function<void(Options&, const std::string&)> store);
Argument text_option(std::string name, std::string metavar, std::string help,
                     std::function<void(Options&, const std::string&)> store);

// "{a,b,c}": choices as help and usage lines show them.
std::string choices_text(const std::vector<std::string>& choices);

// Outcome of parsing a command line: either options to dispatch, or the exit
// status of a help request or usage error whose text was already printed.
struct ParseResult {
  std::optional<Options> options;
  int exit_status = 0;
};

// Parses `argv` (without the program name) against `subcommands` of the
// program "dravik". Prints help (stdout) or the usage error (stderr) itself.
ParseResult parse(const std::vector<Subcommand>& subcommands, const std::vector<std::string>& argv);

}  // namespace dravik::commands
