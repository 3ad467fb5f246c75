// lifecycle_race_probe INDEX DATA PORT GO DONE: a process of its own that
// waits until the file GO exists, then asks a ZoektLifecycle for a server and
// searches it once, as a freshly started tool server does with its first
// text search. Prints "answered" or "failed: <message on one line>", then
// waits until the file DONE exists and returns normally (stopping a server
// it started), so that every racer's server outlives every racer's search.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>

#include "dravik/search/zoekt_lifecycle.h"
#include "dravik/search/zoekt_search.h"

namespace {

void wait_for(const std::filesystem::path& file) {
  while (!std::filesystem::exists(file)) ::usleep(2000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  dravik::search::ZoektLifecycle handle(argv[1], argv[2],
                                        {.port = std::stoll(argv[3]), .binary = {}});
  wait_for(argv[4]);
  try {
    dravik::search::search_zoekt(handle.ensure_running(), "anything");
    std::cout << "answered" << std::endl;
  } catch (const std::exception& e) {
    std::string message = e.what();
    std::replace(message.begin(), message.end(), '\n', ' ');
    std::cout << "failed: " << message << std::endl;
  }
  wait_for(argv[5]);
  return 0;
}
