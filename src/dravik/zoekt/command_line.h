// Command lines of the zoekt tools, in the Go flag style they are called
// with: "-name value" or "-name=value" for valued flags, "-name" or
// "-name=true|false" for switches, one or two leading dashes, flags before
// the positional arguments ("--" ends the flags). Pure; thread-safe.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dravik/base/error.h"

namespace dravik::zoekt {

// A command line the tool does not accept; what() says why.
DRAVIK_ERROR_KIND(UsageError, Error);

struct CommandLine {
  std::map<std::string, std::string> values;  // valued flags given
  std::map<std::string, bool> switches;       // switches given
  std::vector<std::string> positional;
};

// Throws UsageError for an unknown flag, a valued flag without a value, or
// a switch with a value other than true or false.
CommandLine parse_command_line(int argc, const char* const* argv,
                               const std::set<std::string>& valued,
                               const std::set<std::string>& switches);

}  // namespace dravik::zoekt
