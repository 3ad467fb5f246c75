// A read-only connection to one published snapshot, shared by the connection
// cache and every caller that received it (hold it by shared_ptr).
//
// Any number of threads may run use() at once (SQLite serialises access to
// the connection). close() may come from any thread at any time: it marks
// the connection closed at once, and the SQLite connection is released when
// the last running use() returns. A use() that starts after close() throws
// DatabaseError "database is closed"; no holder ever reaches a released
// connection. The last holder's release closes it as well.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "dravik/base/sqlite.h"

namespace dravik::keeper {

class SnapshotConnection {
 public:
  explicit SnapshotConnection(sqlite::Database db) : db_(std::move(db)) {}
  SnapshotConnection(const SnapshotConnection&) = delete;
  SnapshotConnection& operator=(const SnapshotConnection&) = delete;

  // Calls fn(database) and returns its result.
  // REQUIRES: every Statement that fn prepares is destroyed before fn
  // returns (none is returned or kept).
  template <class Fn>
  decltype(auto) use(Fn&& fn) {
    Lease lease(*this);
    return std::forward<Fn>(fn)(db_);
  }

  void close();
  bool is_closed() const;

 private:
  // Counts one running use() and releases the connection when the last use
  // after close() ends.
  class Lease {
   public:
    explicit Lease(SnapshotConnection& owner);
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

   private:
    SnapshotConnection& owner_;
  };

  mutable std::mutex mutex_;  // guards the three members below
  sqlite::Database db_;
  bool closed_ = false;
  std::int64_t running_uses_ = 0;
};

}  // namespace dravik::keeper
