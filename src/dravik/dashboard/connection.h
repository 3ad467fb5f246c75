// One accepted connection of the dashboard: requests read with Beast's
// parser under deadlines and limits, answered by the RequestHandler, one
// after another on the same persistent connection.
#pragma once

#include <chrono>
#include <cstdint>

#include "dravik/dashboard/request_handler.h"

namespace dravik::dashboard {

struct ConnectionLimits {
  // Waiting for a request's header, from the end of the previous reply
  // (an idle persistent connection ends then).
  std::chrono::milliseconds header_timeout{30'000};
  // Receiving a body once its header has arrived.
  std::chrono::milliseconds body_timeout{30'000};
  // Sending one reply.
  std::chrono::milliseconds write_timeout{30'000};
  std::uint32_t header_limit = 16 * 1024;
  // Larger bodies are answered with 413 and the connection is closed.
  std::uint64_t body_limit = 1024 * 1024;
};

// Serves the connection on `fd` until the client closes it, asks for it to
// be closed (or speaks HTTP/1.0 without keep-alive), a deadline passes, or a
// request cannot be parsed (400, 413 or 431, then closed). Methods other
// than GET, POST and DELETE are answered 501. Never closes `fd` (its owner does),
// but shuts down its sending side when the connection ends. Throws only
// what the handler or the allocator throw.
void serve_connection(int fd, const RequestHandler& handler, const ConnectionLimits& limits = {});

}  // namespace dravik::dashboard
