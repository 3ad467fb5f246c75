// The `dravik` program: runs one command and exits with its status.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/commands/cli.h"
#include "dravik/config/config.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    dravik::config::pin_data_root();
    int status = dravik::commands::run_main(args);
    std::cout.flush();
    return status;
  } catch (const dravik::Interrupted& interrupted) {
    // End the way an unhandled Ctrl-C or termination request ends a
    // process: by the signal itself.
    std::cout.flush();
    std::signal(interrupted.signal, SIG_DFL);
    std::raise(interrupted.signal);
    return 128 + interrupted.signal;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}
