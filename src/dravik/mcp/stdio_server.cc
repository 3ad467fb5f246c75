#include "dravik/mcp/stdio_server.h"

#include <poll.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cerrno>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>

#include "dravik/base/error.h"

namespace dravik::mcp {
namespace {

// Writes whole lines to the client from any thread.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  void write(const Json& message) {
    const std::string line = json_text(message) + "\n";
    std::lock_guard lock(mutex_);
    if (closed_ || stopped_) return;
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        closed_ = true;
        return;
      }
      done += static_cast<size_t>(n);
    }
  }

  // Nothing more is written (a stop: answers of cancelled calls are dropped).
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  const int fd_;
  mutable std::mutex mutex_;
  bool closed_ = false;  // the client stopped reading
  bool stopped_ = false;
};

// The threads that run tool calls: MAX_CALLS_IN_FLIGHT of them, kept for
// the next calls (a thread of its own per call would start with a cold heap
// every time).
class CallThreads {
 public:
  // Runs `work` on one of the threads once fewer than MAX_CALLS_IN_FLIGHT
  // calls run.
  void start(std::function<void()> work) {
    free_.acquire();
    boost::asio::post(pool_, [this, work = std::move(work)] {
      work();
      free_.release();
    });
  }

  // Waits for the calls in flight to end, then ends the threads.
  void join_all() { pool_.join(); }

 private:
  std::counting_semaphore<MAX_CALLS_IN_FLIGHT> free_{MAX_CALLS_IN_FLIGHT};
  boost::asio::thread_pool pool_{MAX_CALLS_IN_FLIGHT};
};

// Handles one line: a tools/call, or a batch (which may hold some), goes to
// a call thread.
void handle_line(Session& session, std::string_view line, LineWriter& writer, CallThreads& calls) {
  Session::Work work;
  bool tool_call = true;
  try {
    const Json value = parse_json(line);
    if (value.is_array()) {
      work = session.prepare_batch(value);
    } else {
      Message message = message_from_json(value);
      tool_call = message.kind == Message::Kind::request && message.method == "tools/call";
      work = session.prepare(std::move(message));
    }
  } catch (const RpcError& e) {
    writer.write(error_response(e));
    return;
  }
  if (!tool_call) {
    if (auto reply = work()) writer.write(*reply);
    return;
  }
  calls.start([&writer, work = std::move(work)] {
    if (auto reply = work()) writer.write(*reply);
  });
}

void refuse_long_line(LineWriter& writer) {
  writer.write(error_response(
      Json(nullptr), INVALID_REQUEST,
      "Invalid Request: a message is at most " + std::to_string(MAX_LINE_BYTES) + " bytes"));
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

void serve_stdio(Session& session, int in_fd, int out_fd, int stop_fd) {
  LineWriter writer(out_fd);
  CallThreads calls;
  std::string pending;    // bytes read after the last complete line
  bool skipping = false;  // inside a line that was too long
  char chunk[64 * 1024];
  for (;;) {
    pollfd entries[2] = {{.fd = in_fd, .events = POLLIN, .revents = 0},
                         {.fd = stop_fd, .events = POLLIN, .revents = 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno, "cannot wait for the client's messages");
    }
    if (entries[1].revents != 0) {
      session.cancel_all();
      writer.stop();
      break;
    }
    const ssize_t n = ::read(in_fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw os_error(errno, "cannot read the client's messages");
    }
    if (n == 0) {
      // A last message without its line break still counts.
      if (!skipping && !blank(pending)) handle_line(session, pending, writer, calls);
      break;
    }
    // Only the new bytes can hold the next line break.
    size_t from = pending.size();
    pending.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n', from)) != std::string::npos; from = 0) {
      std::string_view line(pending.data(), end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (skipping) {
        skipping = false;  // the end of a line already refused
      } else if (line.size() > MAX_LINE_BYTES) {
        refuse_long_line(writer);
      } else if (!blank(line)) {
        handle_line(session, line, writer, calls);
      }
      pending.erase(0, end + 1);
    }
    if (pending.size() > MAX_LINE_BYTES) {
      if (!skipping) refuse_long_line(writer);
      skipping = true;
      pending.clear();
    }
    if (writer.closed()) break;
  }
  calls.join_all();
}

}  // namespace dravik::mcp
