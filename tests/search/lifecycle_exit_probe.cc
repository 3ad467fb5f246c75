// lifecycle_exit_probe INDEX DATA PORT PROGRAM: starts PROGRAM as the zoekt
// server through a ZoektLifecycle, prints its pid, destroys the handle and
// returns from main, so only the exit-time stop can end the server.
#include <iostream>
#include <string>

#include "dravik/search/zoekt_lifecycle.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  {
    dravik::search::ZoektLifecycle handle(argv[1], argv[2],
                                          {.port = std::stoll(argv[3]), .binary = {argv[4]}});
    handle.ensure_running();
    std::cout << *handle.own_pid() << std::endl;
  }
  return 0;
}
