// Where a zoekt-webserver's pidfile and log go when the data directory
// cannot be written (a read-only or full file system): a directory private
// to the user, one for each data directory, so that the processes reading
// one data root still find and share one server.
//
// The directory is $XDG_RUNTIME_DIR/dravik/<key> when XDG_RUNTIME_DIR names
// an absolute path, else <temporary directory>/dravik-<uid>/<key>; <key> is
// the first 16 hex digits of the SHA-256 of the data directory's absolute
// path. Stateless; thread-safe.
#pragma once

#include <filesystem>

namespace dravik::search {

// The fallback directory for `data_dir`. Touches nothing on disk.
std::filesystem::path runtime_dir_for(const std::filesystem::path& data_dir);

// Creates `dir` and its parent when they are missing, each with mode 0700,
// and checks both: a directory (not a link), owned by this user, closed to
// everyone else; so nobody else can plant or read what goes there. Throws
// OsError when a check fails or a directory cannot be made.
void make_private_dir(const std::filesystem::path& dir);

}  // namespace dravik::search
