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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "dravik/base/supervisor_protocol.h"

namespace dravik::process::supervisor {
namespace {

// How long, and how many bytes, a connection may take to send the head of
// its first request.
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

// The host of the Host header of a request's head (the text before its
// first ":"); "" without one.
std::string host_of(std::string_view head) {
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end - start);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (colon != std::string_view::npos && name == "host") {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
      }
      return std::string(value.substr(0, value.find(':')));
    }
    at = end;
  }
  return "";
}

void refuse(int client, const std::string& host) {
  const std::string body = "forbidden Host '" + host + "'\n";
  const std::string answer =
      "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  send_all(client, answer.data(), answer.size());
}

// Copies bytes both ways until both sides have finished sending.
void pump(int client, int upstream) {
  pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  const int peer[2] = {upstream, client};
  char buffer[64 * 1024];
  int open = 2;
  while (open > 0) {
    if (::poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      const ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::shutdown(peer[i], SHUT_WR);
        ends[i].fd = -1;
        --open;
      } else if (!send_all(peer[i], buffer, static_cast<std::size_t>(n))) {
        return;
      }
    }
  }
}

void relay(int client, int port) {
  timeval limit{kHeadSeconds, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() >= kMaxHeadBytes) return (void)::close(client);
    const ssize_t n =
        ::recv(client, buffer, std::min(sizeof buffer, kMaxHeadBytes - head.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return (void)::close(client);
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string host = host_of(head);
  if (host != "127.0.0.1" && host != "localhost") {
    refuse(client, host);
    return (void)::close(client);
  }
  timeval unlimited{0, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &unlimited, sizeof unlimited);
  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The pump passes on each piece as it comes: held back by Nagle's rule
  // until the peer acknowledges the one before, the last piece of an answer
  // on a kept connection would wait for the peer's delayed acknowledgement.
  const int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (upstream >= 0) ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const sockaddr_in address = loopback(port);
  if (upstream >= 0 &&
      ::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send_all(upstream, head.data(), head.size())) {
    pump(client, upstream);
  }
  if (upstream >= 0) ::close(upstream);
  ::close(client);
}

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
