/*
 * Reads one byte per poll so nothing past the first newline is consumed, leaving later output in
 * the descriptor for the caller.
 */
#include "read_line.h"

#include <poll.h>
#include <unistd.h>

namespace dravik::testkit {

std::string read_line(int fd, int timeout_ms) {
  std::string line;
  char byte;
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  while (line.find('\n') == std::string::npos && ::poll(&entry, 1, timeout_ms) > 0 &&
         ::read(fd, &byte, 1) == 1) {
    line += byte;
  }
  return line;
}

}  // namespace dravik::testkit
