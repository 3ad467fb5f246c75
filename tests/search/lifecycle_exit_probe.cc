// lifecycle_exit_probe INDEX DATA PORT PROGRAM [stay]: starts PROGRAM as the
// zoekt server through a ZoektLifecycle and prints its pid. Then it destroys
// the handle and returns from main, so only the exit-time stop can end the
// server; with "stay" it waits instead until it is killed.
#include <unistd.h>

#include <iostream>
#include <string>

#include "dravik/search/zoekt_lifecycle.h"

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "stay")) return 2;
  {
    dravik::search::ZoektLifecycle handle(argv[1], argv[2],
                                          {.port = std::stoll(argv[3]), .binary = {argv[4]}});
    handle.ensure_running();
    std::cout << *handle.own_pid() << std::endl;
    if (argc == 6) {
      for (;;) ::pause();
    }
  }
  return 0;
}
