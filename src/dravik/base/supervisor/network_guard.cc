#include "dravik/base/supervisor/network_guard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "dravik/base/supervisor_protocol.h"

namespace dravik::process::supervisor {
namespace {

// How long a connection may take to send the head of its first request,
// and how many bytes the head of any request may take.
constexpr int kHeadSeconds = 10;
constexpr std::size_t kMaxHeadBytes = 16 * 1024;

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool write_text(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Moves this process into a network of its own: directly where it may, else
// inside a user namespace that maps this user and group to themselves.
bool enter_own_network() {
  if (::unshare(CLONE_NEWNET) == 0) return true;
  const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  if (!write_text("/proc/self/setgroups", "deny") ||
      !write_text("/proc/self/uid_map", uid + " " + uid + " 1") ||
      !write_text("/proc/self/gid_map", gid + " " + gid + " 1")) {
    std::fprintf(stderr, "dravik-supervise: cannot map the user into its own network: %s\n",
                 std::strerror(errno));
    std::exit(1);
  }
  return true;
}

bool bring_up_loopback() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

bool send_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

std::string_view trimmed(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

bool local_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost"; }

// What the guard makes of one request's head (ending in an empty line).
struct HeadVerdict {
  std::string refusal;           // the reason it is refused; "" when it passes
  std::uint64_t body_bytes = 0;  // its Content-Length
};

HeadVerdict check_head(std::string_view head, int port) {
  int hosts = 0;
  std::string host, origin;
  std::optional<std::string> length;
  bool framed_otherwise = false;
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end - start);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    const std::string name = lower(line.substr(0, colon));
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : trimmed(line.substr(colon + 1));
    if (name == "host") {
      ++hosts;
      host = std::string(value.substr(0, value.find(':')));
    } else if (name == "origin") {
      origin = lower(value);
    } else if (name == "content-length") {
      if (length && *length != value) framed_otherwise = true;
      length = std::string(value);
    } else if (name == "transfer-encoding") {
      framed_otherwise = true;
    }
    at = end;
  }
  if (hosts != 1) return {"forbidden Host: " + std::to_string(hosts) + " Host headers"};
  if (!local_host(host)) return {"forbidden Host '" + host + "'"};
  const std::string port_text = ":" + std::to_string(port);
  if (!origin.empty() && origin != "http://127.0.0.1" + port_text &&
      origin != "http://localhost" + port_text) {
    return {"forbidden Origin '" + origin + "'"};
  }
  if (framed_otherwise) return {"forbidden framing: one Content-Length, no Transfer-Encoding"};
  HeadVerdict verdict;
  if (length) {
    if (length->empty() || length->size() > 18 ||
        !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return {"forbidden Content-Length '" + *length + "'"};
    }
    verdict.body_bytes = std::stoull(*length);
  }
  return verdict;
}

void refuse(int client, const std::string& reason) {
  const std::string body = reason + "\n";
  const std::string answer =
      "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  send_all(client, answer.data(), answer.size());
}

int connect_upstream(int port) {
  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The pump passes on each piece as it comes: held back by Nagle's rule
  // until the peer acknowledges the one before, the last piece of an answer
  // on a kept connection would wait for the peer's delayed acknowledgement.
  const int one = 1;
  if (upstream >= 0) ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const sockaddr_in address = loopback(port);
  if (upstream >= 0 &&
      ::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(upstream);
    return -1;
  }
  return upstream;
}

// Counts the answers of an HTTP/1.1 stream as they pass: by their heads
// and the framing those give (Content-Length, chunked, none for 1xx, 204,
// 304 and answers to HEAD). An answer without either ends with the stream.
class AnswerCounter {
 public:
  // The method of the next request forwarded, whose answer comes in order.
  void expect(bool head_request) { head_requests_.push_back(head_request); }
  std::size_t completed() const { return completed_; }
  // False when the stream cannot be followed (a head too large or garbled).
  bool feed(std::string_view bytes) {
    buffer_.append(bytes);
    for (;;) {
      switch (state_) {
        case State::head: {
          const std::size_t end = buffer_.find("\r\n\r\n");
          if (end == std::string::npos) return buffer_.size() <= kMaxHeadBytes;
          if (!read_head(std::string_view(buffer_).substr(0, end + 2))) return false;
          buffer_.erase(0, end + 4);
          break;
        }
        case State::body: {
          const std::size_t n =
              static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
          buffer_.erase(0, n);
          left_ -= n;
          if (left_ > 0) return true;
          state_ = after_body_;
          if (state_ == State::head) done();
          break;
        }
        case State::chunk_size: {
          const std::size_t end = buffer_.find("\r\n");
          if (end == std::string::npos) return buffer_.size() <= kMaxHeadBytes;
          const std::string line = buffer_.substr(0, std::min(end, buffer_.find(';')));
          buffer_.erase(0, end + 2);
          char* rest = nullptr;
          const unsigned long long size = std::strtoull(line.c_str(), &rest, 16);
          if (line.empty() || rest == line.c_str()) return false;
          if (size == 0) {
            state_ = State::trailer;
          } else {
            left_ = size + 2;  // the chunk and its line end
            state_ = State::body;
            after_body_ = State::chunk_size;
          }
          break;
        }
        case State::trailer: {
          const std::size_t end = buffer_.find("\r\n");
          if (end == std::string::npos) return buffer_.size() <= kMaxHeadBytes;
          buffer_.erase(0, end + 2);
          if (end == 0) {
            state_ = State::head;
            done();
          }
          break;
        }
        case State::until_close:
          buffer_.clear();
          return true;
      }
    }
  }

 private:
  enum class State { head, body, chunk_size, trailer, until_close };

  bool read_head(std::string_view head) {
    // "HTTP/1.1 <status> ..."
    if (head.size() < 12 || !head.starts_with("HTTP/1.")) return false;
    const int status = std::atoi(std::string(head.substr(9, 3)).c_str());
    if (status >= 100 && status < 200) return true;  // an interim answer; the answer follows
    const bool head_request = !head_requests_.empty() && head_requests_.front();
    std::optional<std::uint64_t> length;
    bool chunked = false;
    for (std::size_t at = head.find("\r\n");
         at != std::string_view::npos && at + 2 < head.size();) {
      const std::size_t end = head.find("\r\n", at + 2);
      const std::string_view line = head.substr(at + 2, end - at - 2);
      const std::size_t colon = line.find(':');
      const std::string name = lower(line.substr(0, colon));
      const std::string value =
          colon == std::string_view::npos ? "" : lower(trimmed(line.substr(colon + 1)));
      if (name == "content-length") length = std::strtoull(value.c_str(), nullptr, 10);
      if (name == "transfer-encoding" && value.find("chunked") != std::string::npos) chunked = true;
      at = end;
    }
    if (head_request || status == 204 || status == 304) {
      done();
    } else if (chunked) {
      state_ = State::chunk_size;
    } else if (length) {
      left_ = *length;
      state_ = State::body;
      after_body_ = State::head;
      if (left_ == 0) {
        state_ = State::head;
        done();
      }
    } else {
      state_ = State::until_close;
    }
    return true;
  }

  void done() {
    ++completed_;
    if (!head_requests_.empty()) head_requests_.pop_front();
  }

  std::string buffer_;
  State state_ = State::head;
  State after_body_ = State::head;
  std::uint64_t left_ = 0;
  std::deque<bool> head_requests_;
  std::size_t completed_ = 0;
};

// Passes the client's requests on one by one, each only when its head
// passes check_head(), and the program's answers back as they come. A
// refused request never reaches the program: the answers to the requests
// before it are passed back, then the refusal, and the connection ends.
class Relay {
 public:
  Relay(int client, int port) : client_(client), port_(port) {
    // Answers pass back piece by piece too (see connect_upstream()).
    const int one = 1;
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Relay() {
    if (upstream_ >= 0) ::close(upstream_);
    ::close(client_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  void run() {
    char buffer[64 * 1024];
    for (;;) {
      // Once a request is refused, the answers to those before it are
      // passed back, then the refusal.
      if (!refusal_.empty() && (upstream_ < 0 || answers_.completed() == forwarded_)) break;
      pollfd ends[2] = {{reading_client_ ? client_ : -1, POLLIN, 0}, {upstream_, POLLIN, 0}};
      // The head of the first request has a deadline.
      const int ready = ::poll(ends, 2, upstream_ < 0 ? kHeadSeconds * 1000 : -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      if (ends[1].revents != 0) {
        const ssize_t n = ::recv(upstream_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the program is done with the connection
        if (!send_all(client_, buffer, static_cast<std::size_t>(n))) return;
        // An answer stream that cannot be followed ends the connection
        // when a refusal waits for it.
        if (!answers_.feed(std::string_view(buffer, static_cast<std::size_t>(n))) &&
            !refusal_.empty()) {
          return;
        }
      }
      if (ends[0].revents != 0) {
        const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          reading_client_ = false;
          if (upstream_ < 0) return;
          ::shutdown(upstream_, SHUT_WR);
          continue;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        if (!pass_on()) return;
        if (!refusal_.empty()) reading_client_ = false;
      }
    }
    if (!refusal_.empty()) refuse(client_, refusal_);
  }

 private:
  // Passes on what `pending_` holds of whole heads and their bodies; sets
  // `refusal_` at a refused head. False when the program cannot be reached.
  bool pass_on() {
    while (!pending_.empty()) {
      if (body_left_ > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, pending_.size()));
        if (!send_all(upstream_, pending_.data(), n)) return false;
        pending_.erase(0, n);
        body_left_ -= n;
        continue;
      }
      const std::size_t end = pending_.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (pending_.size() > kMaxHeadBytes) refusal_ = "request head too large";
        return true;
      }
      const HeadVerdict verdict = check_head(std::string_view(pending_).substr(0, end + 4), port_);
      if (!verdict.refusal.empty()) {
        refusal_ = verdict.refusal;
        return true;
      }
      if (upstream_ < 0 && (upstream_ = connect_upstream(port_)) < 0) return false;
      if (!send_all(upstream_, pending_.data(), end + 4)) return false;
      answers_.expect(std::string_view(pending_).starts_with("HEAD "));
      ++forwarded_;
      pending_.erase(0, end + 4);
      body_left_ = verdict.body_bytes;
    }
    return true;
  }

  const int client_;
  const int port_;
  int upstream_ = -1;
  bool reading_client_ = true;
  std::string pending_;  // bytes of the client's not passed on yet
  std::uint64_t body_left_ = 0;
  std::string refusal_;
  std::size_t forwarded_ = 0;  // requests passed on
  AnswerCounter answers_;      // of the program's answers to them
};

void relay(int client, int port) { Relay(client, port).run(); }

}  // namespace

bool prepare_network_guard(NetworkGuard& guard) {
  const char* value = std::getenv(kPrivateNetworkVariable);
  if (value == nullptr) return true;
  guard.port = std::atoi(value);
  ::unsetenv(kPrivateNetworkVariable);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int one = 1;
  const sockaddr_in address = loopback(guard.port);
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    // Worded as the server's own failure would be.
    std::string reason = std::strerror(errno);
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    std::fprintf(stderr, "dravik-supervise: listen tcp 127.0.0.1:%d: bind: %s\n", guard.port,
                 reason.c_str());
    return false;
  }
  if (!enter_own_network()) {
    std::fprintf(stderr,
                 "warning: the kernel gives the server no network of its own (%s), so it "
                 "listens on 127.0.0.1:%d itself, where a web page may reach it\n",
                 std::strerror(errno), guard.port);
    ::close(fd);
    return true;
  }
  if (!bring_up_loopback()) {
    std::fprintf(stderr, "dravik-supervise: cannot bring up the loopback device: %s\n",
                 std::strerror(errno));
    return false;
  }
  guard.listener = fd;
  return true;
}

void accept_guarded(const NetworkGuard& guard) {
  const int client = ::accept4(guard.listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  try {
    std::thread(relay, client, guard.port).detach();
  } catch (const std::system_error&) {
    ::close(client);
  }
}

}  // namespace dravik::process::supervisor
