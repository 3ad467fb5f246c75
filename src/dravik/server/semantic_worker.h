// SemanticWorker: one thread that runs jobs one after another, first in
// first out. Every call into the semantic layer (and so into the embedding
// model) of a process runs on it.
//
// The thread is started by the first submit() and ends at shutdown(); a
// later submit() starts a new one. Jobs must not throw (an escaping
// exception is caught and dropped) and must own everything they touch: a
// job may outlive whoever submitted it.
//
// Thread-safety: submit() and shutdown() may be called from any thread at
// once, but never from a job.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace dravik::server {

class SemanticWorker {
 public:
  SemanticWorker();
  SemanticWorker(const SemanticWorker&) = delete;
  SemanticWorker& operator=(const SemanticWorker&) = delete;
  // shutdown(DEFAULT_SHUTDOWN_BOUND).
  ~SemanticWorker();

  static constexpr std::chrono::seconds DEFAULT_SHUTDOWN_BOUND{30};

  // Queues `job` behind the jobs already queued. Throws what starting the
  // thread throws (std::system_error); the job is then not queued.
  void submit(std::function<void()> job);

  // Lets the queued and running jobs finish, then joins the thread; returns
  // true. When they have not finished within `bound`, the thread is left to
  // end on its own (detached) and false is returned. Nothing runs after a
  // shutdown until the next submit().
  bool shutdown(std::chrono::milliseconds bound);

 private:
  struct State;
  static void run_jobs(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
  std::mutex thread_mutex_;  // guards thread_ and the choice of state_
};

}  // namespace dravik::server
