/*
 * Runs one loop at a time: parallel_for publishes the body, count and grain under mutex_, sets
 * busy_ to the worker count and bumps generation_ to wake the workers, then works on the loop
 * itself. Every thread claims grains from the atomic next_ until a claim passes count_. The caller
 * then waits on done_ for busy_ to reach zero, so body_ is never read after parallel_for returns.
 */
#include "dravik/embeddings/thread_pool.h"

#include <algorithm>

namespace dravik::embeddings {

ThreadPool::ThreadPool(int threads) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { worker_loop(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ThreadPool::parallel_for(size_t count, size_t grain, const std::function<void(size_t)>& body) {
  grain = std::max<size_t>(grain, 1);
  if (count == 0) return;
  // With no workers, or with at most one grain of work, the loop runs inline and the shared state
  // is never touched.
  if (workers_.empty() || count <= grain) {
    for (size_t i = 0; i < count; ++i) body(i);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = &body;
    count_ = count;
    grain_ = grain;
    next_.store(0);
    failure_ = nullptr;
    busy_ = static_cast<int>(workers_.size());
    ++generation_;
  }
  start_.notify_all();
  run_grains();
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    body_ = nullptr;
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

void ThreadPool::worker_loop() {
  size_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Comparing generation_ with the last one seen keeps a worker from running a loop it has
      // already finished.
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    run_grains();
    std::lock_guard<std::mutex> lock(mutex_);
    if (--busy_ == 0) done_.notify_one();
  }
}

void ThreadPool::run_grains() {
  for (;;) {
    size_t begin = next_.fetch_add(grain_);
    if (begin >= count_) return;
    size_t end = std::min(begin + grain_, count_);
    try {
      for (size_t i = begin; i < end; ++i) (*body_)(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      // Moving next_ to count_ makes every thread's next claim fail, so the remaining grains are
      // skipped once the first failure is kept.
      next_.store(count_);
    }
  }
}

}  // namespace dravik::embeddings
