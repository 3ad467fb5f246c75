// Rows that a run which died left saying "indexing".
//
// A row says "indexing" only while its run holds the slug's build lock; when
// the lock is free, the run that wrote it was killed before it could put the
// row back. Readers (list, status) settle such rows so that no row stays
// "indexing" after a killed run: it becomes "interrupted", keeping the
// commit of the snapshot that is still live.
#pragma once

#include <string>

#include "dravik/config/config.h"

namespace dravik::foreman {

// Marks the row of `slug` interrupted when it says "indexing" and no run
// holds the slug's build lock (taken for the moment of the change, so a run
// that starts meanwhile is never overwritten). Returns true when it did.
// Registry errors propagate.
bool settle_abandoned_run(const std::string& slug, const config::Root& root = std::nullopt);

}  // namespace dravik::foreman
