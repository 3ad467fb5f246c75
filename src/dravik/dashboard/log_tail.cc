// GET /api/repos/{slug}/log: a repository's index log, one chunk at a time:
// the latest run's, or with run=N the log of the run N runs before it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/dashboard/dashboard_error.h"
#include "dravik/dashboard/utf8_boundary.h"
#include "dravik/jobs/run_logs.h"

namespace dravik::dashboard {
namespace {

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// `log` tells one run's log from the next one's (each run writes a file of
// its own), so a reader at an offset into the last one starts over.
Json log_answer(const std::string& chunk, std::int64_t next_offset, std::int64_t size,
                const std::string& log = "") {
  return {{"chunk", chunk}, {"nextOffset", next_offset}, {"size", size}, {"log", log}};
}

}  // namespace

HandlerResult DashboardApi::log_tail(const std::string& slug, const QueryMap& query,
                                     const Json&) const {
  repo_entry_or_404(slug);
  const auto run = text::parse_int(query.first("run").value_or("0"));
  if (!run || *run < 0 || *run > jobs::EARLIER_RUN_LOGS) {
    throw DashboardError(
        400, "run must be an integer from 0 to " + std::to_string(jobs::EARLIER_RUN_LOGS));
  }
  const std::filesystem::path log = jobs::run_log(slug, static_cast<int>(*run));
  auto offset = text::parse_int(query.first("offset").value_or("0"));
  if (!offset) throw DashboardError(400, "offset must be an integer");
  const std::int64_t start = std::max<std::int64_t>(*offset, 0);

  // Non-blocking, so a FIFO put in the log's place never holds the thread.
  int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {200, log_answer("", 0, 0)};
  FdCloser closer(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {200, log_answer("", 0, 0)};
  const std::int64_t size = info.st_size;

  // Never past the size just probed: the run may be appending meanwhile.
  const std::int64_t wanted = start >= size ? 0 : std::min(LOG_CHUNK, size - start);
  std::string bytes(static_cast<size_t>(wanted), '\0');
  std::int64_t got = 0;
  while (got < wanted) {
    ssize_t n = ::pread(fd, bytes.data() + got, static_cast<size_t>(wanted - got), start + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw os_error(errno, "cannot read " + log.string());
    if (n == 0) break;
    got += n;
  }
  bytes.resize(static_cast<size_t>(got));
  // A character cut by the chunk's end is sent whole with the next chunk.
  size_t kept = complete_utf8_prefix(bytes);
  if (kept > 0) bytes.resize(kept);
  const std::int64_t next = std::min(start + static_cast<std::int64_t>(bytes.size()), size);
  return {200, log_answer(text::decode_utf8_replace(bytes), next, size,
                          std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino))};
}

}  // namespace dravik::dashboard
