// Work that runs on a thread of its own beside the caller's stages of an
// indexing run, with the times it started and ended.
//
// The work starts when the BesideStage is made. join() waits for it and
// returns its result or rethrows its failure. When join() was never called
// (the caller failed first) the destructor waits for the work to end and
// drops its result and its failure: the caller's own failure is the one told,
// and nothing the work touches is cleaned up while it still runs.
#pragma once

#include <chrono>
#include <functional>
#include <future>

namespace dravik::foreman {

template <class T>
class BesideStage {
 public:
  using Clock = std::chrono::steady_clock;

  explicit BesideStage(std::function<T()> work)
      : started_(Clock::now()),
        result_(std::async(std::launch::async, [this, work = std::move(work)] {
          const EndStamp stamp{ended_};
          return work();
        })) {}
  BesideStage(const BesideStage&) = delete;
  BesideStage& operator=(const BesideStage&) = delete;

  T join() { return result_.get(); }

  // Valid once join() returned or threw.
  Clock::time_point started() const { return started_; }
  Clock::time_point ended() const { return ended_; }

 private:
  // Records the end of the work, also when it throws.
  struct EndStamp {
    Clock::time_point& at;
    ~EndStamp() { at = Clock::now(); }
  };

  Clock::time_point started_;
  Clock::time_point ended_{};
  std::future<T> result_;  // last: its destruction waits for the work
};

}  // namespace dravik::foreman
