// Rows that a run which died left saying "indexing".
//
// A row says "indexing" only while its run holds the slug's build lock; when
// the lock is free, the run that wrote it was killed before it could put the
// row back. Every reader shows such a row as "interrupted", keeping the
// commit of the snapshot that is still live: the commands (list, status)
// also store that, while readers that must not write (the dashboard, the
// agent tools) only present it so.
//
// Thread-safe; each call probes the lock afresh.
#pragma once

#include "dravik/config/config.h"
#include "dravik/registry/registered_repo.h"

namespace dravik::foreman {

// True when `row` says "indexing" and no run holds its slug's build lock.
bool abandoned(const registry::RegisteredRepo& row, const config::Root& root = std::nullopt);

// `row` as a reader shows it: an abandoned row reads "interrupted", with the
// status reason, origin and output that marking it interrupted stores.
// Writes nothing.
registry::RegisteredRepo presented(registry::RegisteredRepo row,
                                   const config::Root& root = std::nullopt);

// presented(row), with the change also stored in the registry of `root`.
// The slug's build lock is taken for the moment of the write, so a run that
// starts meanwhile is never overwritten (the row is then returned as it
// was). Registry errors propagate.
registry::RegisteredRepo settled(registry::RegisteredRepo row,
                                 const config::Root& root = std::nullopt);

}  // namespace dravik::foreman
