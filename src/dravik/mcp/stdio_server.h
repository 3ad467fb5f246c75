// The agent protocol over a pair of byte streams (the standard input and
// output of `dravik mcp`): one JSON-RPC message per line, UTF-8, in both
// directions.
//
// Requests other than tools/call are answered in order on the calling
// thread. Tool calls, and batches, run on a pool of MAX_CALLS_IN_FLIGHT
// threads (reading waits while that many run), so that a ping or a
// notifications/cancelled is read while a tool works. Replies are written
// whole, one line each, in the order they are ready.
#pragma once

#include <cstddef>

#include "dravik/mcp/session.h"

namespace dravik::mcp {

inline constexpr int MAX_CALLS_IN_FLIGHT = 8;
// A longer line is refused (INVALID_REQUEST) and skipped up to its end.
inline constexpr std::size_t MAX_LINE_BYTES = 4 * 1024 * 1024;

// Serves `session` on `in_fd` and `out_fd` until one of these:
// - `in_fd` reaches its end (the client closed it): the calls in flight
//   finish and their replies are written first;
// - `stop_fd` becomes readable (a stop signal): the calls in flight are
//   cancelled and waited for, and nothing more is written;
// - `out_fd` cannot be written any more (the client has gone).
// Never closes the descriptors. Throws OsError when `in_fd` cannot be read.
void serve_stdio(Session& session, int in_fd, int out_fd, int stop_fd);

}  // namespace dravik::mcp
