// A fixed set of worker threads that run one parallel loop at a time.
//
// Idle workers cost nothing: they sleep on a condition variable and never
// spin or yield in a loop. The calling thread takes part in every loop, so a
// pool of N threads starts N - 1 workers.
//
// Thread safety: one thread at a time calls parallel_for(); the body runs on
// all threads of the pool at once and must only touch what its index range
// owns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dravik::embeddings {

class ThreadPool {
 public:
  // REQUIRES: threads >= 1.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls body(i) for every i in [0, count), spread over the pool's threads in
  // grains of `grain` consecutive indexes taken in order, and returns when all
  // calls have returned. The first exception thrown by a body is rethrown
  // here after the loop has drained.
  void parallel_for(size_t count, size_t grain, const std::function<void(size_t)>& body);

 private:
  void worker_loop();
  void run_grains();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  // The current loop: set under mutex_ before generation_ moves on; grains
  // are claimed through next_.
  const std::function<void(size_t)>* body_ = nullptr;
  size_t count_ = 0;
  size_t grain_ = 1;
  std::atomic<size_t> next_ = 0;
  size_t generation_ = 0;
  int busy_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace dravik::embeddings
