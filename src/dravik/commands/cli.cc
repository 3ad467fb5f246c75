/*
 * Builds the table of subcommands and their arguments afresh on each parse, then parses argv and
 * dispatches to the chosen handler. run_main first rejects removed options by scanning argv before
 * any parsing, so they get a replacement hint instead of a generic usage error. It then notes a
 * removed environment variable without stopping. Parsing either yields options or an exit status
 * for help and usage errors, which the parser has already printed. Otherwise the handler's return
 * value becomes the exit status.
 */
#include "dravik/commands/cli.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "dravik/base/text.h"
#include "dravik/commands/commands.h"
#include "dravik/commands/parser.h"
#include "dravik/foreman/language.h"

namespace dravik::commands {
namespace {

// Each entry pairs a removed option with the text printed after "use"; matching compares the exact
// text before any "=".
const std::vector<std::pair<std::string, std::string>> REMOVED_OPTIONS = {
    {"--search-only",
     "--no-scip (the syntax baseline is always indexed; SCIP is optional enrichment)"},
    {"--fallback-search-only", "--scip (SCIP failures degrade to exit-0 degraded automatically)"},
    {"--no-fallback-search-only", "--scip (SCIP retries automatically on the next explicit run)"},
};

// Only the variable's presence is checked, never its value.
constexpr const char* REMOVED_ENV = "DRAVIK_FALLBACK_SEARCH_ONLY";
// The longest quiet period `watch --debounce` accepts: one day.
constexpr double MAX_DEBOUNCE_SECONDS = 86400;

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
  // Shared by index and watch; both store into the same slug field that other subcommands fill
  // positionally.
  return text_option("--slug", "SLUG", SLUG_HELP,
                     [](Options& o, const std::string& v) { o.slug = v; });
}

Argument scheme_option() {
  return text_option("--scheme", "SCHEME", SCHEME_HELP,
                     [](Options& o, const std::string& v) { o.scheme = v; });
}

Argument language_option() {
  // The metavar lists the choices, so help shows the allowed languages.
  Argument a;
  a.names = {"--language"};
  a.metavar = choices_text(foreman::SCIP_LANGUAGES());
  a.help = LANGUAGE_HELP;
  // The apply receives the option name so the error message can cite it, e.g. "argument
  // --language: invalid choice: ...".
  a.apply = [](Options& o, const std::string& name, const std::string& v) {
    for (const auto& choice : foreman::SCIP_LANGUAGES()) {
      if (v == choice) {
        o.language = v;
        return;
      }
    }
    // Builds a comma-separated list of the quoted choices for the error message.
    std::string quoted_choices;
    for (const auto& c : foreman::SCIP_LANGUAGES())
      quoted_choices += (quoted_choices.empty() ? "" : ", ") + text::quoted(c);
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
    // Each occurrence rewrites scip from the spelling used, so "--no-scip --scip" leaves it true.
    o.scip = (name == "--scip");
  };
  cmd.arguments.push_back(std::move(a));
}

// --semantic / --no-semantic: a mutually exclusive pair writing `semantic`.
void add_semantic_flag(Subcommand& cmd) {
  Argument on;
  on.names = {"--semantic"};
  on.help =
      "embed the source files into the semantic (vector) index: the default wherever the semantic "
      "component is installed (./setup.sh installs it); remembered: later runs of the repo keep "
      "the choice until told otherwise";
  on.flag = true;
  on.apply = [](Options& o, const std::string&, const std::string&) { o.semantic = true; };
  Argument off;
  off.names = {"--no-semantic"};
  off.help = "skip the semantic stage: text and symbol answers only; remembered like --semantic";
  off.flag = true;
  off.apply = [](Options& o, const std::string&, const std::string&) { o.semantic = false; };
  cmd.arguments.push_back(std::move(on));
  cmd.arguments.push_back(std::move(off));
  // The two spellings are separate arguments, and the pair is registered as exclusive so they
  // cannot be given together.
  cmd.exclusive.emplace_back("--semantic", "--no-semantic");
}

std::vector<Subcommand> build_parser() {
  std::vector<Subcommand> cmds;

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
        // Created on first use so that an omitted option stays nullopt, distinct from an empty
        // list; each repetition appends another prefix.
        if (!o.semantic_include) o.semantic_include.emplace();
        o.semantic_include->push_back(v);
      }));
  index.arguments.push_back(language_option());
  add_scip_flag(index);
  add_semantic_flag(index);
  // Only index sets offer_semantic, so the other subcommands keep its false default.
  index.defaults = [](Options& o) { o.offer_semantic = true; };
  cmds.push_back(std::move(index));

  cmds.push_back({"list", "list indexed repos", cmd_list, {}, {}, nullptr});

  // A factory, so each subcommand gets its own Argument with the same name, help and store.
  auto slug_positional = [] {
    return positional("slug", "the repo's slug, as `dravik list` shows it",
                      [](Options& o, const std::string& v) { o.slug = v; });
  };
  Subcommand status{"status", "show a repo's index status", cmd_status, {}, {}, nullptr};
  status.arguments.push_back(slug_positional());
  cmds.push_back(std::move(status));

  Subcommand reindex{"reindex", "re-run indexing for a registered repo", cmd_reindex, {}, {},
                     nullptr};
  reindex.arguments.push_back(slug_positional());
  add_scip_flag(reindex);
  add_semantic_flag(reindex);
  cmds.push_back(std::move(reindex));

  Subcommand forget{
      "forget", "remove a repo's registration and published index", cmd_forget, {}, {}, nullptr};
  forget.arguments.push_back(slug_positional());
  cmds.push_back(std::move(forget));

  Subcommand dashboard{"dashboard", "serve the localhost operator dashboard", cmd_dashboard, {}, {},
                       nullptr};
  {
    // Built with no apply, which is replaced just below by one that validates and names the
    // option.
    Argument port =
        text_option("--port", "PORT", "port (default: DRAVIK_DASHBOARD_PORT or 6080)", nullptr);
    port.apply = [](Options& o, const std::string& name, const std::string& v) {
      auto n = text::parse_int(v);
      // Values outside the 32-bit range are rejected rather than narrowed by the cast below:
      // "99999999999" is a usage error, not a wrapped port.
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

  Subcommand watch{"watch", "watch a repo and debounce-reindex on change", cmd_watch, {}, {},
                   nullptr};
  watch.arguments.push_back(positional("path", "path to the repo to watch",
                                       [](Options& o, const std::string& v) { o.path = v; }));
  watch.arguments.push_back(slug_option());
  watch.arguments.push_back(scheme_option());
  {
    Argument debounce =
        text_option("--debounce", "DEBOUNCE", "quiet-period seconds (default: 5.0)", nullptr);
    debounce.apply = [](Options& o, const std::string& name, const std::string& v) {
      auto x = text::parse_float(v);
      if (!x) throw UsageError{"argument " + name + ": invalid float value: " + text::quoted(v)};
      // NaN, infinities and huge periods would never let a run happen.
      if (!(*x >= 0.0 && *x <= MAX_DEBOUNCE_SECONDS)) {
        throw UsageError{"argument " + name + ": must be a number of seconds from 0 to " +
                         std::to_string(static_cast<int>(MAX_DEBOUNCE_SECONDS)) + ", not " +
                         text::quoted(v)};
      }
      // Accepted values replace the 5.0 default held in Options.
      o.debounce = *x;
    };
    watch.arguments.push_back(std::move(debounce));
  }
  watch.arguments.push_back(language_option());
  add_scip_flag(watch);
  add_semantic_flag(watch);
  cmds.push_back(std::move(watch));

  // mcp declares no arguments.
  cmds.push_back({"mcp",
                  "serve the agent tools to a coding agent over the Model Context Protocol "
                  "(standard input/output)",
                  cmd_mcp,
                  {},
                  {},
                  nullptr});

  return cmds;
}

}  // namespace

namespace detail {

std::optional<RemovedOption> find_removed_option(const std::vector<std::string>& argv) {
  for (const auto& arg : argv) {
    // With no "=", find returns npos and the whole argument is the key; "--search-only=1" gives
    // "--search-only". Every element is checked, including values given to other options.
    std::string key = arg.substr(0, arg.find('='));
    for (const auto& [removed, replacement] : REMOVED_OPTIONS) {
      if (key == removed) return RemovedOption{key, replacement};
    }
  }
  return std::nullopt;
}

}  // namespace detail

ParseResult parse_arguments(const std::vector<std::string>& argv) {
  // The table is rebuilt on every call, so each parse starts from fresh arguments.
  return parse(build_parser(), argv);
}

int run_main(const std::vector<std::string>& argv) {
  if (auto removed = detail::find_removed_option(argv)) {
    // Exit status 2, and no parsing or handler runs.
    std::cerr << "error: " << removed->key << " was removed — use " << removed->replacement << "\n";
    return 2;
  }
  // The note does not stop the run; parsing goes on.
  if (std::getenv(REMOVED_ENV) != nullptr) {
    std::cerr << "note: DRAVIK_FALLBACK_SEARCH_ONLY is no longer read — use --scip/--no-scip "
                 "(persisted per repo) instead\n";
  }
  ParseResult parsed = parse_arguments(argv);
  // No options means help or a usage error was already printed by the parser; its status is
  // returned as is.
  if (!parsed.options) return parsed.exit_status;
  // The handler's status is the process status; exceptions it throws reach the caller.
  return parsed.options->func(*parsed.options);
}

}  // namespace dravik::commands
