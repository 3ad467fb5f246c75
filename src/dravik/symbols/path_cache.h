// PathCache<T>: a process-wide least-recently-used cache of read-only values
// derived from a database file, keyed by the file's path.
//
// Values are handed out as shared_ptr<const T>: a holder keeps its value
// valid after it has been evicted. Thread-safe: the lookup with its recency
// move is one critical section, the insertion with its evictions another; the
// value is built outside the lock, so two threads that miss on one path may
// both build (the later insertion wins; both callers get a complete value).
// The empty path (an in-memory or temporary database) is never cached: its
// value is built afresh on every call.
#pragma once

#include <cstddef>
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
    if (std::shared_ptr<const T> hit = lookup(path)) return hit;
    auto built = std::make_shared<const T>(build());
    insert(path, built);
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

  std::shared_ptr<const T> lookup(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(path);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.end(), order_, it->second);
    return it->second->second;
  }

  void insert(const std::string& path, std::shared_ptr<const T> value) {
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(path); it != index_.end()) {
      it->second->second = std::move(value);
      order_.splice(order_.end(), order_, it->second);
      return;
    }
    order_.emplace_back(path, std::move(value));
    index_.emplace(path, std::prev(order_.end()));
    while (order_.size() > max_size_) {
      index_.erase(order_.front().first);
      order_.pop_front();
    }
  }

  const std::size_t max_size_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // least recently used first
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace dravik::symbols
