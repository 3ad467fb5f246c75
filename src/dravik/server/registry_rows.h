// The registry rows the agent tools read, kept for the calls after.
//
// Opening the registry costs a call more than all its other reads of it, so
// its rows are read together and kept, by slug, for as long as the file stands
// as it was read: the same file (device and inode), size, modification and
// change times, and the change counter that SQLite's header keeps, which
// every committed write moves. Any write to the registry makes the next
// call read it afresh.
//
// Thread-safe; process-wide.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "dravik/registry/registered_repo.h"

namespace dravik::server {

// The row of `slug` in the registry `file`; nullopt when the file or the
// row does not exist. Errors of reading the registry propagate.
std::optional<registry::RegisteredRepo> registry_row(const std::filesystem::path& file,
                                                     std::string_view slug);

// Reads and keeps the rows of `file` ahead of the first registry_row, as a
// new session starts. Errors of reading the registry propagate.
void keep_registry_rows(const std::filesystem::path& file);

}  // namespace dravik::server
