// Reading a child's first line of output, such as a server's banner.
#pragma once

#include <string>

namespace dravik::testkit {

// Reads `fd` byte by byte up to and including the first line end, waiting at
// most `timeout_ms` for each byte; returns what was read (without a line
// end when the writer closed or went quiet first). Does not close `fd`.
std::string read_line(int fd, int timeout_ms = 10000);

}  // namespace dravik::testkit
