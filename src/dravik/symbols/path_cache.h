// PathCache<T>: a process-wide least-recently-used cache of read-only values
// derived from a database file, keyed by the file's path.
//
// Values are handed out as shared_ptr<const T>: a holder keeps its value
// valid after it has been evicted. Thread-safe: the value is built outside
// the lock, by one thread per path at a time; a thread that misses while
// another builds the same path waits for that build and shares its value
// (or, when that build fails, builds itself). So a value built ahead of the
// first call that needs it (a new snapshot prepared as it goes live) is
// never built twice. A build must not ask the same cache for its own path.
// The empty path (an in-memory or temporary database) is never cached: its
// value is built afresh on every call. Storing a value drops those of files
// that are gone: a snapshot superseded by a newer one is deleted when its
// successor is published, and a long-lived server must not keep what it
// built of every snapshot it answered from until the cache is full.
#pragma once

#include <cstddef>
#include <filesystem>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace dravik::symbols {

template <class T>
class PathCache {
 public:
  // REQUIRES: max_size > 0.
  explicit PathCache(std::size_t max_size) : max_size_(max_size) {}
  PathCache(const PathCache&) = delete;
  PathCache& operator=(const PathCache&) = delete;

  // The value cached for `path`, made the most recently used; on a miss, the
  // value `build()` returns, stored as the most recently used entry. A
  // failing build propagates and stores nothing.
  template <class Build>
  std::shared_ptr<const T> get_or_build(const std::string& path, Build&& build) {
    if (path.empty()) return std::make_shared<const T>(build());
    std::promise<std::shared_ptr<const T>> promise;
    {
      std::unique_lock lock(mutex_);
      if (std::shared_ptr<const T> hit = lookup_locked(path)) return hit;
      if (auto running = building_.find(path); running != building_.end()) {
        std::shared_future<std::shared_ptr<const T>> other = running->second;
        lock.unlock();
        try {
          return other.get();
        } catch (...) {
          // Built below instead, without waiting for anyone again.
          return std::make_shared<const T>(build());
        }
      }
      building_.emplace(path, promise.get_future().share());
    }
    std::shared_ptr<const T> built;
    try {
      built = std::make_shared<const T>(build());
    } catch (...) {
      promise.set_exception(std::current_exception());
      std::lock_guard lock(mutex_);
      building_.erase(path);
      throw;
    }
    std::lock_guard lock(mutex_);
    insert_locked(path, built);
    building_.erase(path);
    promise.set_value(built);
    return built;
  }

  // Whether `path` is cached; does not change the recency order.
  bool contains(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return index_.contains(path);
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return index_.size();
  }

 private:
  using Entry = std::pair<std::string, std::shared_ptr<const T>>;

  std::shared_ptr<const T> lookup_locked(const std::string& path) {
    auto it = index_.find(path);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.end(), order_, it->second);
    return it->second->second;
  }

  void insert_locked(const std::string& path, std::shared_ptr<const T> value) {
    if (auto it = index_.find(path); it != index_.end()) {
      it->second->second = std::move(value);
      order_.splice(order_.end(), order_, it->second);
      return;
    }
    drop_gone_locked();
    order_.emplace_back(path, std::move(value));
    index_.emplace(path, std::prev(order_.end()));
    while (order_.size() > max_size_) {
      index_.erase(order_.front().first);
      order_.pop_front();
    }
  }

  void drop_gone_locked() {
    for (auto it = order_.begin(); it != order_.end();) {
      std::error_code ec;
      if (std::filesystem::exists(it->first, ec) || ec) {
        ++it;
        continue;
      }
      index_.erase(it->first);
      it = order_.erase(it);
    }
  }

  const std::size_t max_size_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // least recently used first
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
  // Paths being built, with the value their builder will hand out.
  std::unordered_map<std::string, std::shared_future<std::shared_ptr<const T>>> building_;
};

}  // namespace dravik::symbols
