// The index log of a run started from a terminal (or any run whose standard
// error is not the log already): while a RunLogTee lives, what the process
// writes to std::cerr still reaches standard error and is also appended, line
// by line, to the repository's index log (config::index_log), which the
// dashboard follows. A line rewritten in place (carriage returns, erase to
// the end of the line) is logged as it last stood. A run started from the
// dashboard or by indexRepo already writes its standard error into the log
// and is left as it is.
//
// One tee per process at a time, made and dropped on one thread; writes to
// std::cerr may come from any thread meanwhile.
#pragma once

#include <memory>
#include <string_view>

#include "dravik/config/config.h"

namespace dravik::foreman {

class RunLogTee {
 public:
  // Starts the log of `slug` afresh with a line that names the run; logs
  // nothing when it cannot be opened.
  RunLogTee(std::string_view slug, const config::Root& root);
  // Flushes the last partial line and gives std::cerr back its buffer.
  ~RunLogTee();
  RunLogTee(const RunLogTee&) = delete;
  RunLogTee& operator=(const RunLogTee&) = delete;

  class Buffer;

 private:
  std::unique_ptr<Buffer> buffer_;
  std::streambuf* original_ = nullptr;
};

// The text a line rewritten in place shows last: what follows its last
// carriage return, without erase-to-end-of-line sequences.
std::string last_shown(std::string_view line);

}  // namespace dravik::foreman
