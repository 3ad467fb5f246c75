// The `dravik` program: runs one command and exits with its status.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/commands/cli.h"
#include "dravik/config/config.h"
#include "dravik/embeddings/blas_environment.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // Both set environment variables: done here, while dravik has one thread.
    dravik::embeddings::blas::set_environment();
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
