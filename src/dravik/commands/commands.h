// The `dravik` program's subcommands: the options record that parsing
// yields, and one handler per subcommand.
//
// One record type serves all eight subcommands: a field that the chosen
// subcommand does not declare keeps its value-when-omitted. "Absent" values
// are empty optionals, distinct from an empty text, an empty list and false.
// Each handler takes the parsed options and returns the exit status: 0
// success, 1 a failure already reported on standard error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dravik::commands {

struct Options;
using Handler = std::function<int(const Options&)>;

struct Options {
  std::string command;  // "index", "list", "status", "reindex", "forget", "dashboard", "watch",
                        // "mcp"
  Handler func;         // the chosen subcommand's handler

  std::string path;                   // index, watch
  std::optional<std::string> slug;    // index, watch (option); status, reindex, forget (positional)
  std::optional<std::string> scheme;  // index, watch
  std::optional<std::vector<std::string>> semantic_include;  // index
  std::optional<std::string> language;                       // index, watch
  std::optional<bool> scip;                                  // index, reindex, watch
  std::optional<bool> semantic;                              // index, reindex, watch
  bool offer_semantic = false;                               // set to true only by index
  std::optional<int> port;                                   // dashboard
  bool no_open = false;                                      // dashboard
  double debounce = 5.0;                                     // watch
};

int cmd_index(const Options& args);      // index.cc
int cmd_reindex(const Options& args);    // index.cc
int cmd_list(const Options& args);       // list.cc
int cmd_status(const Options& args);     // status.cc
int cmd_forget(const Options& args);     // forget.cc
int cmd_dashboard(const Options& args);  // dashboard.cc
int cmd_watch(const Options& args);      // watch.cc
int cmd_mcp(const Options& args);        // mcp.cc

}  // namespace dravik::commands
