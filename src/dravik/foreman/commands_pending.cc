// Commands whose implementation has not landed yet report so and fail.
#include <iostream>

#include "dravik/foreman/commands.h"

namespace dravik::foreman {
namespace {

// Every one of the seven handlers ends here: it names args.command on standard error and returns
// 1, the status commands.h gives a failure already reported.
int not_available(const Options& args) {
  std::cerr << "error: " << args.command << " is not available yet\n";
  return 1;
}

}  // namespace

// Each handler only forwards to not_available, so any subcommand that reaches dispatch exits with
// status 1.
int cmd_index(const Options& args) { return not_available(args); }
int cmd_list(const Options& args) { return not_available(args); }
int cmd_status(const Options& args) { return not_available(args); }
int cmd_reindex(const Options& args) { return not_available(args); }
int cmd_forget(const Options& args) { return not_available(args); }
int cmd_dashboard(const Options& args) { return not_available(args); }
int cmd_watch(const Options& args) { return not_available(args); }

}  // namespace dravik::foreman
