// The index log of a run started from a terminal (or any run whose standard
// error is not the log already): while a RunLogTee lives, what the process
// writes to std::cout and std::cerr still reaches standard output and error
// and is also appended, line by line, to a log of the run's own
// (jobs/run_logs.h), which the dashboard follows; the logs of the runs
// before it are kept. A line rewritten in place (carriage returns, erase to
// the end of the line) is logged as it last stood. A run started from the
// dashboard or by indexRepo already writes both streams into the log its
// spawner started and is left as it is.
//
// One tee per process at a time, made and dropped on one thread; writes to
// the streams may come from any thread meanwhile.
#pragma once

#include <memory>
#include <string_view>

#include "dravik/config/config.h"

namespace dravik::foreman {

class RunLogTee {
 public:
  // Starts a log of `slug` for this run with a line that names it; logs
  // nothing when it cannot be opened.
  RunLogTee(std::string_view slug, const config::Root& root);
  // Flushes the last partial lines and gives the streams back their buffers.
  ~RunLogTee();
  RunLogTee(const RunLogTee&) = delete;
  RunLogTee& operator=(const RunLogTee&) = delete;

  class Buffer;

 private:
  int log_fd_ = -1;
  std::unique_ptr<Buffer> err_buffer_;
  std::unique_ptr<Buffer> out_buffer_;
  std::streambuf* original_err_ = nullptr;
  std::streambuf* original_out_ = nullptr;
};

// The text a line rewritten in place shows last: what follows its last
// carriage return, without erase-to-end-of-line sequences.
std::string last_shown(std::string_view line);

}  // namespace dravik::foreman
