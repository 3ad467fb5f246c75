/*
 * Copies what is written to std::cout and std::cerr into the run's index log while still passing
 * it to the terminal. The RunLogTee constructor swaps each stream's buffer for a Buffer. Each
 * Buffer forwards bytes to the original buffer and appends every finished line, as last_shown
 * reduces it, to the log descriptor both Buffers share. The destructor restores the original
 * buffers and closes the descriptor after them.
 */
#include "dravik/foreman/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "dravik/base/clock.h"
#include "dravik/jobs/run_logs.h"

namespace dravik::foreman {

namespace {

constexpr std::string_view ERASE_TO_END = "\x1b[K";

// True when standard error is the file at `path`.
bool stderr_is(const std::filesystem::path& path) {
  struct stat err {
  }, log{};
  // The same device and inode mean the same file, whatever path reached it.
  return ::fstat(STDERR_FILENO, &err) == 0 && ::stat(path.c_str(), &log) == 0 &&
         err.st_dev == log.st_dev && err.st_ino == log.st_ino;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the log is best effort
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string last_shown(std::string_view line) {
  const std::size_t cr = line.rfind('\r');
  // E.g. "10%\r20%\x1b[K" logs "20%": the text after the last carriage return, with every erase
  // sequence removed.
  std::string shown(cr == std::string_view::npos ? line : line.substr(cr + 1));
  for (std::size_t at = shown.find(ERASE_TO_END); at != std::string::npos;
       at = shown.find(ERASE_TO_END, at)) {
    shown.erase(at, ERASE_TO_END.size());
  }
  return shown;
}

// One stream's side of the tee; the log's descriptor stays the tee's.
class RunLogTee::Buffer : public std::streambuf {
 public:
  Buffer(std::streambuf* terminal, int log_fd) : terminal_(terminal), log_fd_(log_fd) {}
  ~Buffer() override {
    if (!line_.empty()) write_all(log_fd_, last_shown(line_) + "\n");
  }

 protected:
  int_type overflow(int_type c) override {
    // A flush request (EOF) succeeds without output; a single character goes through the same path
    // as a run of them.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // The lock keeps writes from several threads from interleaving in line_.
    std::lock_guard lock(mutex_);
    // The terminal's count is returned whatever the log does; text after the last newline waits in
    // line_ until a newline or the destructor ends it.
    const std::streamsize shown = terminal_->sputn(s, n);
    for (std::string_view rest(s, static_cast<std::size_t>(n)); !rest.empty();) {
      const std::size_t end = rest.find('\n');
      if (end == std::string_view::npos) {
        line_.append(rest);
        break;
      }
      line_.append(rest.substr(0, end));
      write_all(log_fd_, last_shown(line_) + "\n");
      line_.clear();
      rest.remove_prefix(end + 1);
    }
    return shown;
  }

  int sync() override { return terminal_->pubsync(); }

 private:
  std::mutex mutex_;
  std::streambuf* terminal_;
  int log_fd_;
  std::string line_;  // the line not yet ended
};

RunLogTee::RunLogTee(std::string_view slug, const config::Root& root) {
  const std::filesystem::path log = config::index_log(slug, root);
  // When standard error already is this log, log_fd_ stays -1, so the destructor does nothing
  // either.
  if (stderr_is(log)) return;
  std::error_code ignored;
  std::filesystem::create_directories(log.parent_path(), ignored);
  jobs::start_run_log(slug, root);
  log_fd_ = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd_ < 0) return;
  write_all(log_fd_, "index run of " + std::string(slug) + " (pid " + std::to_string(::getpid()) +
                         ", not started from the dashboard) at " + clock::isoformat(clock::now()) +
                         "\n");
  std::cout.flush();
  std::cerr.flush();
  original_out_ = std::cout.rdbuf();
  original_err_ = std::cerr.rdbuf();
  out_buffer_ = std::make_unique<Buffer>(original_out_, log_fd_);
  err_buffer_ = std::make_unique<Buffer>(original_err_, log_fd_);
  std::cout.rdbuf(out_buffer_.get());
  std::cerr.rdbuf(err_buffer_.get());
}

RunLogTee::~RunLogTee() {
  if (log_fd_ < 0) return;
  std::cout.flush();
  std::cerr.flush();
  // The streams get their own buffers back before the Buffers are destroyed, and the Buffers write
  // their last partial lines before the descriptor closes.
  std::cout.rdbuf(original_out_);
  std::cerr.rdbuf(original_err_);
  out_buffer_.reset();
  err_buffer_.reset();
  ::close(log_fd_);
}

}  // namespace dravik::foreman
