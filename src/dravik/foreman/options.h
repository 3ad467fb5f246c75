// The options record that parsing yields and every command handler receives.
//
// One record type serves all seven subcommands: a field that the chosen
// subcommand does not declare keeps its value-when-omitted. "Absent" values
// are empty optionals, distinct from an empty text, an empty list and false.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dravik::foreman {

struct Options;
using Handler = std::function<int(const Options&)>;

struct Options {
  std::string command;  // "index", "list", "status", "reindex", "forget", "dashboard", "watch"
  Handler func;         // the chosen subcommand's handler

  std::string path;                  // index, watch
  std::optional<std::string> slug;   // index, watch (option); status, reindex, forget (positional)
  std::optional<std::string> scheme; // index, watch
  std::optional<std::vector<std::string>> semantic_include;  // index
  std::optional<std::string> language;                       // index, watch
  std::optional<bool> scip;      // index, reindex, watch
  std::optional<bool> semantic;  // index, reindex, watch
  bool offer_semantic = false;   // set to true only by index
  std::optional<int> port;       // dashboard
  bool no_open = false;          // dashboard
  double debounce = 5.0;         // watch
};

}  // namespace dravik::foreman
