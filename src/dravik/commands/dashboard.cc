// The dashboard command: serves the operator dashboard until Ctrl-C.
#include <cerrno>
#include <iostream>

#include "dravik/base/error.h"
#include "dravik/commands/commands.h"
#include "dravik/dashboard/http_server.h"

namespace dravik::commands {

// Serving runs until it returns; only an OsError is caught here, printed as one error line with
// exit status 1. Any other exception passes up to the caller.
int cmd_dashboard(const Options& args) {
  try {
    dashboard::serve({.port = args.port, .open_browser = !args.no_open});
  } catch (const OsError& e) {
    std::cerr << "error: " << e.what();
    // When the port is taken, the error line adds that `--port 0` serves on any free port.
    if (e.code() == EADDRINUSE) {
      std::cerr << " — another program listens there; `--port 0` serves on any free port";
    }
    std::cerr << "\n";
    return 1;
  }
  return 0;
}

}  // namespace dravik::commands
