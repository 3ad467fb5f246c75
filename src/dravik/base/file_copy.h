// Copying one file's bytes, with the failure of the write side told as it
// is: a full disk is reported as ENOSPC on the destination's path, where
// the standard library's copy reports a short copy as an I/O error.
// The copy shares the source's blocks where the file system can (a reflink),
// else is made inside the kernel (copy_file_range), else through a buffer.
// Stateless; thread-safe.
#pragma once

#include <filesystem>

namespace dravik {

// Copies the bytes of the regular file `from` to `to`, which is created
// with `from`'s permission bits or, when it exists, truncated first.
// Throws OsError naming `from` when it cannot be read and `to` when it
// cannot be written (os_error's message, so a full disk says so); on
// failure `to` may hold part of the bytes.
void copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace dravik
