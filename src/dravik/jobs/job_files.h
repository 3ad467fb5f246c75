// Removal of a repository's job files when the repository is forgotten.
#pragma once

#include <string_view>

#include "dravik/config/config.h"

namespace dravik::jobs {

// Removes the launch record and then the index log of `slug`, ignoring a
// missing file and every other removal error, each file on its own. The
// lock file stays (see build_lock.h for why). Only errors of the path
// functions escape.
// REQUIRES: the caller holds the slug's build lock when it is about to
// destroy the repository's data.
void clear_job_files(std::string_view slug, const config::Root& root = std::nullopt);

}  // namespace dravik::jobs
