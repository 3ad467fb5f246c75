/*
 * Probes a local zoekt-webserver and the files around it: the port from the environment, the pid
 * in a pidfile, whether that pid lives, whether the server answers healthy, and a /proc identity
 * that ties a health verdict to one process. note_healthy, still_healthy and forget_healthy share
 * one process-wide map from base URL to that identity, guarded by a mutex. stderr_tail reads only
 * the end of a log and cleans it for an error message.
 */
#include "dravik/search/zoekt_probes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/search/http_exchange.h"

namespace dravik::search::detail {
namespace {

constexpr std::int64_t kDefaultPort = 6070;
constexpr double kHealthTimeoutSeconds = 1.0;
// A code point takes at most 4 bytes; 3 more cover a sequence cut at the
// window's start.
constexpr size_t kMaxBytesPerCodePoint = 4;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Turns "\r\n" and a lone "\r" into "\n", so "a\r\nb\rc" becomes "a\nb\nc"; skipping the '\n'
// after a '\r' keeps a pair from giving two newlines.
std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

// Walks back from the end, counting only bytes that start a UTF-8 sequence, so the cut never
// splits one: for "aé" (61 C3 A9) and limit 1, A9 is skipped, C3 counts, and "é" is returned.
std::string last_code_points(const std::string& text, size_t limit) {
  size_t start = text.size();
  size_t count = 0;
  while (start > 0 && count < limit) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++count;
  }
  return text.substr(start);
}

}  // namespace

std::int64_t default_port() {
  const char* value = std::getenv("DRAVIK_ZOEKT_PORT");
  if (value == nullptr || *value == '\0') return kDefaultPort;
  return text::parse_int(value).value_or(kDefaultPort);
}

std::optional<std::int64_t> read_pidfile(const std::filesystem::path& pidfile) {
  const FileDescriptor fd(open(pidfile.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // The wrapper only stores open's result, so errno is still open's here; only a missing file
    // reads as no server.
    if (errno == ENOENT) return std::nullopt;
    throw os_error(errno, "cannot read " + pidfile.string());
  }
  std::string content;
  char buffer[256];
  for (;;) {
    const ssize_t count = read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno, "cannot read " + pidfile.string());
    }
    if (count == 0) break;
    content.append(buffer, static_cast<size_t>(count));
  }
  if (!text::is_valid_utf8(content)) return std::nullopt;
  return text::parse_int(content);
}

bool pid_alive(std::int64_t pid) {
  // kill() with 0 or a negative id targets a group rather than one process, and a larger value
  // would be cut by the cast; a live process of another user fails with EPERM and so reads false.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0;
}

bool is_healthy(const std::string& base_url) {
  try {
    // /healthz runs a search, so a 200 there comes from a zoekt-webserver;
    // it answers while the shards are still loading, /readyz only after.
    return http_get(join_url(base_url, "/healthz"), kHealthTimeoutSeconds).status == 200 &&
           http_get(join_url(base_url, "/readyz"), kHealthTimeoutSeconds).status == 200;
  } catch (const HttpError&) {
    // Only HttpError counts as unhealthy; any other exception passes through.
    return false;
  }
}

std::string process_identity(std::int64_t pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return "";
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold anything; the fields after it
  // do not. The start time is the 20th of those.
  const std::size_t close = stat.rfind(')');
  // rfind, because the name may itself hold ')'; an empty read, as for a process that is gone, has
  // none.
  if (close == std::string::npos) return "";
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 0; i < 20; ++i) {
    if (!(fields >> field)) return "";
  }
  // The start time sets apart a reused pid, so "1234@98765" stops matching once pid 1234 names a
  // later process.
  return std::to_string(pid) + "@" + field;
}

namespace {

std::mutex healthy_mutex;
std::map<std::string, std::string> healthy;  // base URL → process identity

}  // namespace

void note_healthy(const std::string& base_url, const std::string& process) {
  // An empty identity is never stored or matched, so a server whose process cannot be read is
  // probed on every call.
  if (process.empty()) return;
  std::lock_guard lock(healthy_mutex);
  healthy[base_url] = process;
}

bool still_healthy(const std::string& base_url, const std::string& process) {
  if (process.empty()) return false;
  std::lock_guard lock(healthy_mutex);
  auto found = healthy.find(base_url);
  return found != healthy.end() && found->second == process;
}

void forget_healthy(const std::string& base_url) {
  std::lock_guard lock(healthy_mutex);
  healthy.erase(base_url);
}

std::string stderr_tail(const std::filesystem::path& log, size_t limit) {
  const FileDescriptor fd(open(log.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  const auto size = static_cast<size_t>(info.st_size);
  // For limit 2000 the window is 8004 bytes, or the whole file when it is smaller, and it is read
  // from size - window up to the end.
  const size_t window = std::min(size, limit * kMaxBytesPerCodePoint + kMaxBytesPerCodePoint);
  std::string bytes(window, '\0');
  size_t done = 0;
  while (done < window) {
    const ssize_t count = pread(fd.get(), bytes.data() + done, window - done,
                                static_cast<off_t>(size - window + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return "";
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  bytes.resize(done);
  // Decoding comes first so bad bytes count as U+FFFD code points before line ends are normalised
  // and the last `limit` are kept.
  return last_code_points(normalize_line_ends(text::decode_utf8_replace(bytes)), limit);
}

}  // namespace dravik::search::detail
