/*
 * Counts running use() calls under mutex_ so that the SQLite connection is closed by whichever
 * comes last: close(), or the end of the final running use after it.
 */
#include "dravik/keeper/snapshot_connection.h"

namespace dravik::keeper {

SnapshotConnection::Lease::Lease(SnapshotConnection& owner) : owner_(owner) {
  std::lock_guard lock(owner_.mutex_);
  if (owner_.closed_) throw sqlite::DatabaseError(SQLITE_MISUSE, "database is closed");
  ++owner_.running_uses_;
}

SnapshotConnection::Lease::~Lease() {
  std::lock_guard lock(owner_.mutex_);
  if (--owner_.running_uses_ == 0 && owner_.closed_) owner_.db_.close();
}

void SnapshotConnection::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  if (running_uses_ == 0) db_.close();
}

bool SnapshotConnection::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace dravik::keeper
