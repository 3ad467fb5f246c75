/*
 * Runs queued jobs in order on one thread that the first submit starts. Each new thread gets a
 * fresh State and holds its own shared_ptr to it. A thread detached by a timed-out shutdown keeps
 * its old State, and a later submit starts over on a new one.
 */
#include "dravik/server/semantic_worker.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace dravik::server {

struct SemanticWorker::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> queue;
  bool stopping = false;
  bool finished = false;
};

SemanticWorker::SemanticWorker() = default;

SemanticWorker::~SemanticWorker() { shutdown(DEFAULT_SHUTDOWN_BOUND); }

void SemanticWorker::submit(std::function<void()> job) {
  std::lock_guard thread_lock(thread_mutex_);
  if (!thread_.joinable()) {
    auto state = std::make_shared<State>();
    thread_ = std::thread([state] { run_jobs(state); });
    ::pthread_setname_np(thread_.native_handle(), "semantic-worker");
    state_ = std::move(state);
  }
  // The State lock is taken while thread_mutex_ is still held, so shutdown cannot reset state_
  // between the check above and the push.
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  state_->changed.notify_all();
}

bool SemanticWorker::shutdown(std::chrono::milliseconds bound) {
  std::lock_guard thread_lock(thread_mutex_);
  if (!thread_.joinable()) return true;
  bool finished;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    finished = state_->changed.wait_for(lock, bound, [&] { return state_->finished; });
  }
  if (finished) {
    thread_.join();
  } else {
    // Detaching lets shutdown return within its bound; the old thread finishes its queue on its
    // own State.
    thread_.detach();
  }
  state_.reset();
  return finished;
}

void SemanticWorker::run_jobs(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->changed.wait(lock, [&] { return !state->queue.empty() || state->stopping; });
    // Once stopping is set the loop still drains the queue and leaves only when it is empty, which
    // is how shutdown waits for queued jobs, not just the running one.
    if (state->queue.empty()) break;
    std::function<void()> job = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
    }
    job = nullptr;  // what the job owns is released on this thread, outside the lock
    lock.lock();
  }
  state->finished = true;
  state->changed.notify_all();
}

}  // namespace dravik::server
