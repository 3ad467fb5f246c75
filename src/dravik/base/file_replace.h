// Replacing a small file whole: a reader sees the old bytes or the new ones,
// never part of them, and a failed write leaves nothing beside the file.
// Stateless; thread-safe (each call writes a temporary file of its own).
#pragma once

#include <filesystem>
#include <string_view>

namespace dravik {

// Writes `bytes` to a new file beside `path` ("<path>.<unique>.tmp", given
// the permission bits `mode`) and renames it onto `path`. The parent folder
// must exist. Throws OsError naming the file that could not be written or
// renamed; the temporary file is removed first.
void replace_file(const std::filesystem::path& path, std::string_view bytes,
                  std::filesystem::perms mode = std::filesystem::perms(0644));

}  // namespace dravik
