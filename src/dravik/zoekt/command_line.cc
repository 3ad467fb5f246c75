/*
 * Parses Go-style flags. Each argument with a leading dash loses one or two dashes, is split at
 * its first '=', and is looked up first among valued flags, then among switches. The first
 * argument that is not a flag, a lone "-", or "--" ends the flags, and everything after it is
 * positional.
 */
#include "dravik/zoekt/command_line.h"

#include <optional>

namespace dravik::zoekt {

CommandLine parse_command_line(int argc, const char* const* argv,
                               const std::set<std::string>& valued,
                               const std::set<std::string>& switches) {
  CommandLine line;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    // A lone "-" or an argument without a leading dash is kept as the first positional.
    if (arg.size() < 2 || arg[0] != '-') break;
    // Only two dashes are removed: "---x" is looked up as the name "-x".
    arg.erase(0, arg[1] == '-' ? 2 : 1);
    std::optional<std::string> value;
    if (const size_t equals = arg.find('='); equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
    }
    if (valued.contains(arg)) {
      if (!value) {
        if (i + 1 == argc) throw UsageError("flag needs a value: -" + arg);
        // The next argument is taken as the value even when it starts with a dash, e.g. "-n -5".
        value = argv[++i];
      }
      // A repeated flag overwrites the earlier one, so the last occurrence wins; switches behave
      // the same way.
      line.values[arg] = *value;
    } else if (switches.contains(arg)) {
      if (value && *value != "true" && *value != "false") {
        throw UsageError("invalid value \"" + *value + "\" for flag -" + arg);
      }
      line.switches[arg] = !value || *value == "true";
    } else {
      throw UsageError("flag provided but not defined: -" + arg);
    }
  }
  for (; i < argc; ++i) line.positional.emplace_back(argv[i]);
  return line;
}

}  // namespace dravik::zoekt
