/*
 * Turns a command line into an Options record for one subcommand. parse() handles the top level:
 * help and the command word. parse_subcommand() then walks the remaining arguments and gives each
 * value to the matching Argument's apply, which fills the record after the subcommand's defaults.
 * Usage and help texts are built from the same Subcommand tables, so they follow the declared
 * arguments. Errors found while parsing are thrown as UsageError and caught in parse(), which
 * prints the usage line and message on standard error and returns status 2.
 */
#include "dravik/commands/parser.h"

#include <iostream>
#include <set>
#include <sstream>

#include "dravik/base/text.h"

namespace dravik::commands {
namespace {

// --- help and usage ----------------------------------------------------------

std::string command_choices(const std::vector<Subcommand>& cmds) {
  // Subcommand names in declaration order, shown in braces by choices_text.
  std::vector<std::string> names;
  for (const auto& c : cmds) names.push_back(c.name);
  return choices_text(names);
}

std::string top_usage(const std::vector<Subcommand>& cmds) {
  return "usage: dravik [-h] " + command_choices(cmds) + " ...\n";
}

std::string option_usage(const Subcommand& cmd, const Argument& a) {
  // A flag declared with exactly two spellings shows both in one bracket, e.g. {"-q", "--quiet"}
  // gives "[-q | --quiet]".
  if (a.names.size() == 2 && a.flag) return "[" + a.names[0] + " | " + a.names[1] + "]";
  // An exclusive pair is shown once, at its first member, as "[first | second]" without a metavar.
  // The second member returns "", which sub_usage skips.
  for (const auto& [first, second] : cmd.exclusive) {
    if (a.names[0] == first) return "[" + first + " | " + second + "]";
    if (a.names[0] == second) return "";
  }
  return "[" + a.names[0] + (a.flag ? "" : " " + a.metavar) + "]";
}

// Options come first in the usage line, then positionals, each group in declaration order.
std::string sub_usage(const Subcommand& cmd) {
  std::string out = "usage: dravik " + cmd.name + " [-h]";
  for (const auto& a : cmd.arguments) {
    if (a.positional) continue;
    if (auto u = option_usage(cmd, a); !u.empty()) out += " " + u;
  }
  for (const auto& a : cmd.arguments) {
    if (a.positional) out += " " + a.names[0];
  }
  return out + "\n";
}

// Help text starts at column 24, counting the two leading spaces. For example, "-h, --help" (10
// characters) gets 24 - 10 - 2 = 12 spaces of padding. An invocation of 22 characters or more puts
// its help on the next line, indented 24.
void help_line(std::ostringstream& out, const std::string& invocation, const std::string& help) {
  constexpr size_t column = 24;
  out << "  " << invocation;
  if (help.empty()) {
    out << "\n";
  } else if (invocation.size() + 2 < column) {
    out << std::string(column - invocation.size() - 2, ' ') << help << "\n";
  } else {
    out << "\n" << std::string(column, ' ') << help << "\n";
  }
}

std::string top_help(const std::vector<Subcommand>& cmds) {
  std::ostringstream out;
  out << top_usage(cmds) << "\npositional arguments:\n";
  help_line(out, command_choices(cmds), "");
  // Each subcommand is indented two spaces below the "{a,b}" choices line.
  for (const auto& c : cmds) help_line(out, "  " + c.name, c.help);
  out << "\noptions:\n";
  help_line(out, "-h, --help", "show this help message and exit");
  return out.str();
}

std::string sub_help(const Subcommand& cmd) {
  std::ostringstream out;
  out << sub_usage(cmd);
  bool any_positional = false;
  for (const auto& a : cmd.arguments) {
    if (!a.positional) continue;
    // The "positional arguments" heading is printed only before the first positional, and not at
    // all when there are none.
    if (!any_positional) out << "\npositional arguments:\n";
    any_positional = true;
    help_line(out, a.names[0], a.help);
  }
  out << "\noptions:\n";
  help_line(out, "-h, --help", "show this help message and exit");
  for (const auto& a : cmd.arguments) {
    if (a.positional) continue;
    std::string invocation;
    for (const auto& n : a.names) {
      // Every spelling is listed, each with the metavar for a value option; for example {"-p",
      // "--port"} with PORT gives "-p PORT, --port PORT".
      invocation += (invocation.empty() ? "" : ", ") + n + (a.flag ? "" : " " + a.metavar);
    }
    help_line(out, invocation, a.help);
  }
  return out.str();
}

// --- parsing -----------------------------------------------------------------

bool looks_like_option(const std::string& arg) {
  // A lone "-" is not an option, so it is taken as a value or positional.
  if (arg.size() < 2 || arg[0] != '-') return false;
  return !text::parse_float(arg).has_value();  // "-1" is a value, not an option
}

const Argument* find_option(const Subcommand& cmd, const std::string& name) {
  for (const auto& a : cmd.arguments) {
    if (a.positional) continue;
    for (const auto& n : a.names) {
      if (n == name) return &a;
    }
  }
  return nullptr;
}

Options parse_subcommand(const Subcommand& cmd, const std::vector<std::string>& args) {
  Options options;
  options.command = cmd.name;
  options.func = cmd.handler;
  // Defaults are set before any argument is applied, so a given argument overrides them.
  if (cmd.defaults) cmd.defaults(options);

  std::vector<const Argument*> positionals;
  for (const auto& a : cmd.arguments) {
    if (a.positional) positionals.push_back(&a);
  }
  size_t next_positional = 0;
  std::vector<std::string> surplus;
  std::set<std::string> seen;
  bool options_done = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--", every argument fills positionals or surplus, even one that starts with "-".
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && looks_like_option(arg)) {
      std::string name = arg;
      std::optional<std::string> inline_value;
      // Only a "--" spelling is split at its first '='; "--port=0" gives name "--port" and value
      // "0". A "-p=0" stays whole and is looked up as given.
      if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
      const Argument* option = find_option(cmd, name);
      // Unknown options are collected rather than thrown at once, so missing positionals are
      // reported before unrecognized arguments.
      if (option == nullptr) {
        surplus.push_back(arg);
        continue;
      }
      // The check runs only against options already seen, so the later member of a pair raises the
      // error. Repeating the same option is allowed, and its last value is applied last.
      for (const auto& [first, second] : cmd.exclusive) {
        const std::string& other = name == first ? second : name == second ? first : "";
        if (!other.empty() && seen.count(other)) {
          throw UsageError{"argument " + name + ": not allowed with argument " + other};
        }
      }
      seen.insert(name);
      if (option->flag) {
        // A flag given as "--flag=x" is rejected rather than ignoring the value.
        if (inline_value)
          throw UsageError{"argument " + name + ": ignored explicit argument " +
                           text::quoted(*inline_value)};
        option->apply(options, name, "");
        continue;
      }
      if (!inline_value) {
        // The next argument is taken as the value unless there is none, it looks like an option,
        // or it is "--". A number such as "-1" therefore still counts as a value.
        if (i + 1 >= args.size() || looks_like_option(args[i + 1]) || args[i + 1] == "--") {
          throw UsageError{"argument " + name + ": expected one argument"};
        }
        inline_value = args[++i];
      }
      option->apply(options, name, *inline_value);
      continue;
    }
    // Bare arguments fill positionals in declaration order; any beyond them become surplus.
    if (next_positional < positionals.size()) {
      positionals[next_positional]->apply(options, "", arg);
      ++next_positional;
    } else {
      surplus.push_back(arg);
    }
  }
  // Every missing positional is named, separated by commas, in one error.
  if (next_positional < positionals.size()) {
    std::string missing;
    for (size_t i = next_positional; i < positionals.size(); ++i) {
      missing += (missing.empty() ? "" : ", ") + positionals[i]->names[0];
    }
    throw UsageError{"the following arguments are required: " + missing};
  }
  // Surplus arguments keep their order and are joined by spaces, e.g. "unrecognized arguments:
  // --bogus x".
  if (!surplus.empty()) {
    std::string list;
    for (const auto& s : surplus) list += (list.empty() ? "" : " ") + s;
    throw UsageError{"unrecognized arguments: " + list};
  }
  return options;
}

bool is_help(const std::string& arg) { return arg == "-h" || arg == "--help"; }

}  // namespace

// The option name passed to apply is ignored; store receives only the value.
Argument positional(std::string name, std::string help,
                    std::function<void(Options&, const std::string&)> store) {
  Argument a;
  a.names = {std::move(name)};
  a.help = std::move(help);
  a.positional = true;
  a.apply = [store](Options& o, const std::string&, const std::string& v) { store(o, v); };
  return a;
}

// flag stays false, so parse_subcommand requires a value for this option.
Argument text_option(std::string name, std::string metavar, std::string help,
                     std::function<void(Options&, const std::string&)> store) {
  Argument a;
  a.names = {std::move(name)};
  a.metavar = std::move(metavar);
  a.help = std::move(help);
  a.apply = [store](Options& o, const std::string&, const std::string& v) { store(o, v); };
  return a;
}

// {"a","b"} gives "{a,b}"; an empty list gives "{}".
std::string choices_text(const std::vector<std::string>& choices) {
  std::string out = "{";
  for (size_t i = 0; i < choices.size(); ++i) out += (i ? "," : "") + choices[i];
  return out + "}";
}

ParseResult parse(const std::vector<Subcommand>& cmds, const std::vector<std::string>& argv) {
  // Top level: only help may precede the subcommand.
  size_t i = 0;
  for (; i < argv.size(); ++i) {
    if (is_help(argv[i])) {
      std::cout << top_help(cmds);
      return {std::nullopt, 0};
    }
    // "--" before the command word is skipped, so "dravik -- list" still selects list.
    if (argv[i] == "--") continue;
    if (looks_like_option(argv[i])) {
      std::cerr << top_usage(cmds) << "dravik: error: unrecognized arguments: " << argv[i] << "\n";
      return {std::nullopt, 2};
    }
    break;
  }
  if (i == argv.size()) {
    std::cerr << top_usage(cmds)
              << "dravik: error: the following arguments are required: command\n";
    return {std::nullopt, 2};
  }
  const Subcommand* chosen = nullptr;
  // With duplicate names, the last matching subcommand is chosen.
  for (const auto& c : cmds) {
    if (c.name == argv[i]) chosen = &c;
  }
  if (chosen == nullptr) {
    std::string names;
    for (const auto& c : cmds) names += (names.empty() ? "" : ", ") + text::quoted(c.name);
    std::cerr << top_usage(cmds)
              << "dravik: error: argument command: invalid choice: " << text::quoted(argv[i])
              << " (choose from " << names << ")\n";
    return {std::nullopt, 2};
  }
  std::vector<std::string> rest(argv.begin() + static_cast<long>(i) + 1, argv.end());
  // Help is checked for before parsing, up to the first "--". A "-h" there wins over any other
  // error in the line, while after "--" it is an ordinary value.
  for (const auto& arg : rest) {
    if (arg == "--") break;
    if (is_help(arg)) {
      std::cout << sub_help(*chosen);
      return {std::nullopt, 0};
    }
  }
  try {
    return {parse_subcommand(*chosen, rest), 0};
  } catch (const UsageError& e) {
    std::cerr << sub_usage(*chosen) << "dravik " << chosen->name << ": error: " << e.message
              << "\n";
    return {std::nullopt, 2};
  }
}

}  // namespace dravik::commands
