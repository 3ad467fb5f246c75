// Handlers of the seven subcommands. Each takes the parsed options and
// returns the exit status: 0 success, 1 a failure already reported on
// standard error.
#pragma once

#include "dravik/foreman/options.h"

namespace dravik::foreman {

int cmd_index(const Options& args);
int cmd_list(const Options& args);
int cmd_status(const Options& args);
int cmd_reindex(const Options& args);
int cmd_forget(const Options& args);
int cmd_dashboard(const Options& args);
int cmd_watch(const Options& args);

}  // namespace dravik::foreman
