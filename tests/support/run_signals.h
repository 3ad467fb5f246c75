// Counting the runs of a stand-in program that runs confined (an indexer
// may write nothing outside the run's scratch, so it cannot leave a file
// behind): each run sends this process a queued real-time signal, which a
// handler counts. One counter per process at a time.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace dravik::testkit {

class RunSignals {
 public:
  RunSignals() {
    count_ = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { ++count_; };
    sigemptyset(&action.sa_mask);
    sigaction(signal(), &action, &previous_);
  }
  ~RunSignals() { sigaction(signal(), &previous_, nullptr); }
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;

  // The shell line with which a stand-in notes one run.
  std::string note() const {
    return "kill -" + std::to_string(signal()) + " " + std::to_string(getpid()) + "\n";
  }
  int count() const { return count_; }

 private:
  static int signal() { return SIGRTMIN + 7; }

  static inline std::atomic<int> count_ = 0;
  struct sigaction previous_ {};
};

}  // namespace dravik::testkit
