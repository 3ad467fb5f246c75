/*
 * Parses the dravik command line. build_parser describes each subcommand as Arguments whose apply
 * callbacks write into an Options record. parse_arguments picks the subcommand and answers help,
 * and parse_subcommand walks the remaining words. Parse errors are thrown as UsageError and become
 * a usage line plus message on standard error with status 2; help goes to standard output with
 * status 0. run_main first rejects removed options and warns about a removed environment variable,
 * then calls the chosen handler.
 */
#include "dravik/foreman/cli.h"

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "dravik/base/text.h"
#include "dravik/foreman/commands.h"

namespace dravik::foreman {
namespace {

// Each removed option with the text naming its replacement. Every argv word is matched against
// these with any "=value" part cut off.
const std::vector<std::pair<std::string, std::string>> REMOVED_OPTIONS = {
    {"--search-only",
     "--no-scip (the syntax baseline is always indexed; SCIP is optional enrichment)"},
    {"--fallback-search-only", "--scip (SCIP failures degrade to exit-0 degraded automatically)"},
    {"--no-fallback-search-only", "--scip (SCIP retries automatically on the next explicit run)"},
};

// Only the presence of this variable is checked; its value is never read.
constexpr const char* REMOVED_ENV = "DRAVIK_FALLBACK_SEARCH_ONLY";

// The SCIP enrichment languages, sorted: the choices of --language.
const std::vector<std::string> LANGUAGE_CHOICES = {"java", "python", "swift", "typescript"};

// Raised inside parsing for a command line the parser rejects.
struct UsageError {
  // The text printed after "error: " under the subcommand's usage line.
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
  // apply receives the spelling that was typed, so one Argument with two names can tell them
  // apart, as --scip does.
  std::function<void(Options&, const std::string& name, const std::string& value)> apply;
};

struct Subcommand {
  std::string name;
  std::string help;
  Handler handler;
  std::vector<Argument> arguments;
  // Option spellings. The first of a pair shows both in the usage line and the second shows
  // nothing.
  std::vector<std::pair<std::string, std::string>> exclusive;  // pairs that cannot meet
  // Runs before any argument is applied, so a given argument overrides what it sets.
  std::function<void(Options&)> defaults;
};

Argument positional(std::string name, std::string help,
                    std::function<void(Options&, const std::string&)> store) {
  Argument a;
  a.names = {std::move(name)};
  a.help = std::move(help);
  a.positional = true;
  // Positionals are applied with an empty name, which this wrapper ignores.
  a.apply = [store](Options& o, const std::string&, const std::string& v) { store(o, v); };
  return a;
}

Argument text_option(std::string name, std::string metavar, std::string help,
                     std::function<void(Options&, const std::string&)> store) {
  Argument a;
  a.names = {std::move(name)};
  a.metavar = std::move(metavar);
  a.help = std::move(help);
  a.apply = [store](Options& o, const std::string&, const std::string& v) { store(o, v); };
  return a;
}

std::string choices_text(const std::vector<std::string>& choices) {
  std::string out = "{";
  // Example: {"java", "python"} gives "{java,python}".
  for (size_t i = 0; i < choices.size(); ++i) out += (i ? "," : "") + choices[i];
  return out + "}";
}

const char* SLUG_HELP = "override the auto-derived slug";
const char* SCHEME_HELP =
    "Xcode scheme to build (Swift repos using xcodebuild with more than one scheme)";
const char* LANGUAGE_HELP =
    "select the SCIP enrichment language instead of detecting it from git-tracked files (never "
    "restricts syntax coverage; persisted and reused by reindex/watch)";
const char* SCIP_HELP =
    "attempt SCIP enrichment (default: the persisted choice, enabled for a new repo; a failing "
    "SCIP attempt degrades to exit-0 degraded — the syntax baseline always publishes)";

Argument slug_option() {
  return text_option("--slug", "SLUG", SLUG_HELP, [](Options& o, const std::string& v) { o.slug = v; });
}

Argument scheme_option() {
  return text_option("--scheme", "SCHEME", SCHEME_HELP,
                     [](Options& o, const std::string& v) { o.scheme = v; });
}

Argument language_option() {
  Argument a;
  a.names = {"--language"};
  a.metavar = choices_text(LANGUAGE_CHOICES);
  a.help = LANGUAGE_HELP;
  // The value must equal one of LANGUAGE_CHOICES exactly. Anything else throws, listing the
  // choices quoted and comma-separated.
  a.apply = [](Options& o, const std::string& name, const std::string& v) {
    for (const auto& choice : LANGUAGE_CHOICES) {
      if (v == choice) {
        o.language = v;
        return;
      }
    }
    std::string quoted_choices;
    for (const auto& c : LANGUAGE_CHOICES) quoted_choices += (quoted_choices.empty() ? "" : ", ") + text::quoted(c);
    throw UsageError{"argument " + name + ": invalid choice: " + text::quoted(v) +
                     " (choose from " + quoted_choices + ")"};
  };
  return a;
}

// --scip / --no-scip: both spellings write `scip`; the last one given wins.
void add_scip_flag(Subcommand& cmd) {
  Argument a;
  a.names = {"--scip", "--no-scip"};
  a.help = SCIP_HELP;
  a.flag = true;
  a.apply = [](Options& o, const std::string& name, const std::string&) {
    // A flag with two names, so option_usage shows it as "[--scip | --no-scip]". Repeating it is
    // allowed because it is not an exclusive pair.
    o.scip = (name == "--scip");
  };
  cmd.arguments.push_back(std::move(a));
}

// --semantic / --no-semantic: a mutually exclusive pair writing `semantic`.
void add_semantic_flag(Subcommand& cmd) {
  Argument on;
  on.names = {"--semantic"};
  on.help = "build the semantic (vector) index when the `semantic` extra is installed";
  on.flag = true;
  on.apply = [](Options& o, const std::string&, const std::string&) { o.semantic = true; };
  Argument off;
  off.names = {"--no-semantic"};
  off.help = "skip the semantic stage even when the `semantic` extra is installed";
  off.flag = true;
  off.apply = [](Options& o, const std::string&, const std::string&) { o.semantic = false; };
  cmd.arguments.push_back(std::move(on));
  cmd.arguments.push_back(std::move(off));
  // Recording the pair makes parse_subcommand reject both on one command line, and makes the usage
  // line show them once.
  cmd.exclusive.emplace_back("--semantic", "--no-semantic");
}

std::vector<Subcommand> build_parser() {
  std::vector<Subcommand> cmds;

  // The trailing fields are no exclusive pairs and no defaults callback, which the arguments below
  // add to.
  Subcommand index{"index", "index a repo", cmd_index, {}, {}, nullptr};
  index.arguments.push_back(positional("path", "path to the repo to index",
                                       [](Options& o, const std::string& v) { o.path = v; }));
  index.arguments.push_back(slug_option());
  index.arguments.push_back(scheme_option());
  index.arguments.push_back(text_option(
      "--semantic-include", "PATH",
      "force-include a path prefix the generated-file filter would skip (repeatable; persisted "
      "and reused by reindex/watch)",
      [](Options& o, const std::string& v) {
        // The first use replaces nullopt with an empty list, so each repeated --semantic-include
        // appends one prefix. With none given the field stays nullopt.
        if (!o.semantic_include) o.semantic_include.emplace();
        o.semantic_include->push_back(v);
      }));
  index.arguments.push_back(language_option());
  add_scip_flag(index);
  add_semantic_flag(index);
  // Only index sets offer_semantic, and it does so before its arguments are applied.
  index.defaults = [](Options& o) { o.offer_semantic = true; };
  cmds.push_back(std::move(index));

  cmds.push_back({"list", "list indexed repos", cmd_list, {}, {}, nullptr});

  auto slug_positional = [] {
    return positional("slug", "", [](Options& o, const std::string& v) { o.slug = v; });
  };
  Subcommand status{"status", "show a repo's index status", cmd_status, {}, {}, nullptr};
  status.arguments.push_back(slug_positional());
  cmds.push_back(std::move(status));

  Subcommand reindex{"reindex", "re-run indexing for a registered repo", cmd_reindex, {}, {}, nullptr};
  reindex.arguments.push_back(slug_positional());
  add_scip_flag(reindex);
  add_semantic_flag(reindex);
  cmds.push_back(std::move(reindex));

  Subcommand forget{"forget", "remove a repo's registration and published index", cmd_forget, {}, {}, nullptr};
  forget.arguments.push_back(slug_positional());
  cmds.push_back(std::move(forget));

  Subcommand dashboard{"dashboard", "serve the localhost operator dashboard", cmd_dashboard, {}, {}, nullptr};
  {
    // The store passed here is nullptr because apply is replaced on the next line with one that
    // parses the number.
    Argument port = text_option("--port", "PORT", "port (default: DRAVIK_DASHBOARD_PORT or 6080)", nullptr);
    port.apply = [](Options& o, const std::string& name, const std::string& v) {
      auto n = text::parse_int(v);
      // The parsed value must fit in an int, so the cast below keeps it unchanged.
      if (!n || *n < INT32_MIN || *n > INT32_MAX) {
        throw UsageError{"argument " + name + ": invalid int value: " + text::quoted(v)};
      }
      o.port = static_cast<int>(*n);
    };
    dashboard.arguments.push_back(std::move(port));
    Argument no_open;
    no_open.names = {"--no-open"};
    no_open.help = "do not open the browser automatically";
    no_open.flag = true;
    no_open.apply = [](Options& o, const std::string&, const std::string&) { o.no_open = true; };
    dashboard.arguments.push_back(std::move(no_open));
  }
  cmds.push_back(std::move(dashboard));

  Subcommand watch{"watch", "watch a repo and debounce-reindex on change", cmd_watch, {}, {}, nullptr};
  watch.arguments.push_back(positional("path", "path to the repo to watch",
                                       [](Options& o, const std::string& v) { o.path = v; }));
  watch.arguments.push_back(slug_option());
  watch.arguments.push_back(scheme_option());
  {
    Argument debounce = text_option("--debounce", "DEBOUNCE", "quiet-period seconds (default: 5.0)", nullptr);
    // A value parse_float rejects throws; any value it accepts is stored as the debounce.
    debounce.apply = [](Options& o, const std::string& name, const std::string& v) {
      auto x = text::parse_float(v);
      if (!x) throw UsageError{"argument " + name + ": invalid float value: " + text::quoted(v)};
      o.debounce = *x;
    };
    watch.arguments.push_back(std::move(debounce));
  }
  watch.arguments.push_back(language_option());
  add_scip_flag(watch);
  add_semantic_flag(watch);
  cmds.push_back(std::move(watch));

  return cmds;
}

// --- help and usage ----------------------------------------------------------

std::string command_choices(const std::vector<Subcommand>& cmds) {
  std::vector<std::string> names;
  for (const auto& c : cmds) names.push_back(c.name);
  return choices_text(names);
}

std::string top_usage(const std::vector<Subcommand>& cmds) {
  return "usage: dravik [-h] " + command_choices(cmds) + " ...\n";
}

std::string option_usage(const Subcommand& cmd, const Argument& a) {
  // A flag with two spellings is shown as alternatives.
  if (a.names.size() == 2 && a.flag) return "[" + a.names[0] + " | " + a.names[1] + "]";
  for (const auto& [first, second] : cmd.exclusive) {
    if (a.names[0] == first) return "[" + first + " | " + second + "]";
    // The second of an exclusive pair returns "", which sub_usage skips since the first already
    // printed the pair.
    if (a.names[0] == second) return "";
  }
  // Example: "[--slug SLUG]" for an option, "[--no-open]" for a flag.
  return "[" + a.names[0] + (a.flag ? "" : " " + a.metavar) + "]";
}

std::string sub_usage(const Subcommand& cmd) {
  std::string out = "usage: dravik " + cmd.name + " [-h]";
  // Options are listed before positionals, as in "usage: dravik status [-h] slug".
  for (const auto& a : cmd.arguments) {
    if (a.positional) continue;
    if (auto u = option_usage(cmd, a); !u.empty()) out += " " + u;
  }
  for (const auto& a : cmd.arguments) {
    if (a.positional) out += " " + a.names[0];
  }
  return out + "\n";
}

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
  // Subcommand names are indented two more spaces than the choices line above them.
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
      // Example: "--scip, --no-scip" for a flag, "--language {java,python,swift,typescript}" for
      // an option.
      invocation += (invocation.empty() ? "" : ", ") + n + (a.flag ? "" : " " + a.metavar);
    }
    help_line(out, invocation, a.help);
  }
  return out.str();
}

// --- parsing -----------------------------------------------------------------

bool looks_like_option(const std::string& arg) {
  // A lone "-" is too short to be an option and is taken as a value.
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
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && looks_like_option(arg)) {
      std::string name = arg;
      std::optional<std::string> inline_value;
      // Only long options split on "=": "--slug=foo" gives name "--slug" and value "foo". A short
      // word such as "-x=1" is looked up whole.
      if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
      const Argument* option = find_option(cmd, name);
      // An unknown option is collected, not rejected at once, so every unrecognized word is
      // reported together once the required positionals are found.
      if (option == nullptr) {
        surplus.push_back(arg);
        continue;
      }
      for (const auto& [first, second] : cmd.exclusive) {
        // Example: "--no-semantic" after "--semantic" gives other = "--semantic", which is already
        // in seen, so this throws.
        const std::string& other = name == first ? second : name == second ? first : "";
        if (!other.empty() && seen.count(other)) {
          throw UsageError{"argument " + name + ": not allowed with argument " + other};
        }
      }
      // seen holds the spellings typed, which is what the exclusive pairs name.
      seen.insert(name);
      if (option->flag) {
        // A flag given as "--no-open=x" is an error rather than a silent drop of the value.
        if (inline_value) throw UsageError{"argument " + name + ": ignored explicit argument " + text::quoted(*inline_value)};
        option->apply(options, name, "");
        continue;
      }
      if (!inline_value) {
        // A following option word or "--" is never taken as the value, so "--slug --scip" throws.
        // "--slug -1" takes "-1", since it is not an option word.
        if (i + 1 >= args.size() || looks_like_option(args[i + 1]) || args[i + 1] == "--") {
          throw UsageError{"argument " + name + ": expected one argument"};
        }
        inline_value = args[++i];
      }
      option->apply(options, name, *inline_value);
      continue;
    }
    // Words after "--" always reach here, even when they start with "-".
    if (next_positional < positionals.size()) {
      positionals[next_positional]->apply(options, "", arg);
      ++next_positional;
    } else {
      surplus.push_back(arg);
    }
  }
  // Missing positionals are reported before surplus words, so only one error is printed.
  if (next_positional < positionals.size()) {
    std::string missing;
    for (size_t i = next_positional; i < positionals.size(); ++i) {
      missing += (missing.empty() ? "" : ", ") + positionals[i]->names[0];
    }
    throw UsageError{"the following arguments are required: " + missing};
  }
  if (!surplus.empty()) {
    std::string list;
    for (const auto& s : surplus) list += (list.empty() ? "" : " ") + s;
    throw UsageError{"unrecognized arguments: " + list};
  }
  return options;
}

bool is_help(const std::string& arg) { return arg == "-h" || arg == "--help"; }

}  // namespace

namespace detail {

std::optional<RemovedOption> find_removed_option(const std::vector<std::string>& argv) {
  for (const auto& arg : argv) {
    // With no "=", find returns npos and the whole word is the key.
    std::string key = arg.substr(0, arg.find('='));
    for (const auto& [removed, replacement] : REMOVED_OPTIONS) {
      if (key == removed) return RemovedOption{key, replacement};
    }
  }
  return std::nullopt;
}

}  // namespace detail

ParseResult parse_arguments(const std::vector<std::string>& argv) {
  const auto cmds = build_parser();
  // Top level: only help may precede the subcommand.
  size_t i = 0;
  for (; i < argv.size(); ++i) {
    if (is_help(argv[i])) {
      std::cout << top_help(cmds);
      return {std::nullopt, 0};
    }
    // At the top level a "--" is skipped, and the first word that is neither help nor an option is
    // taken as the command.
    if (argv[i] == "--") continue;
    if (looks_like_option(argv[i])) {
      std::cerr << top_usage(cmds) << "dravik: error: unrecognized arguments: " << argv[i] << "\n";
      return {std::nullopt, 2};
    }
    break;
  }
  if (i == argv.size()) {
    std::cerr << top_usage(cmds) << "dravik: error: the following arguments are required: command\n";
    return {std::nullopt, 2};
  }
  const Subcommand* chosen = nullptr;
  for (const auto& c : cmds) {
    // Subcommand names are distinct, so at most one matches.
    if (c.name == argv[i]) chosen = &c;
  }
  if (chosen == nullptr) {
    std::string names;
    for (const auto& c : cmds) names += (names.empty() ? "" : ", ") + text::quoted(c.name);
    std::cerr << top_usage(cmds) << "dravik: error: argument command: invalid choice: "
              << text::quoted(argv[i]) << " (choose from " << names << ")\n";
    return {std::nullopt, 2};
  }
  std::vector<std::string> rest(argv.begin() + static_cast<long>(i) + 1, argv.end());
  // The scan stops at "--". A help word before it prints the subcommand's help even when other
  // words would fail to parse, because this runs before parse_subcommand.
  for (const auto& arg : rest) {
    if (arg == "--") break;
    if (is_help(arg)) {
      std::cout << sub_help(*chosen);
      return {std::nullopt, 0};
    }
  }
  try {
    // A status of 0 with options present tells run_main to call the handler.
    return {parse_subcommand(*chosen, rest), 0};
  } catch (const UsageError& e) {
    std::cerr << sub_usage(*chosen) << "dravik " << chosen->name << ": error: " << e.message << "\n";
    return {std::nullopt, 2};
  }
}

int run_main(const std::vector<std::string>& argv) {
  // Runs before any parsing, so a removed option is reported wherever it appears, even after "--"
  // or as a value, and "--search-only=x" matches too.
  if (auto removed = detail::find_removed_option(argv)) {
    std::cerr << "error: " << removed->key << " was removed — use " << removed->replacement << "\n";
    return 2;
  }
  // Only a note; parsing and the command go on as usual.
  if (std::getenv(REMOVED_ENV) != nullptr) {
    std::cerr << "note: DRAVIK_FALLBACK_SEARCH_ONLY is no longer read — use --scip/--no-scip "
                 "(persisted per repo) instead\n";
  }
  ParseResult parsed = parse_arguments(argv);
  if (!parsed.options) return parsed.exit_status;
  // The handler's return value becomes the process's exit status.
  return parsed.options->func(*parsed.options);
}

}  // namespace dravik::foreman
