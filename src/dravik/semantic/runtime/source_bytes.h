// Reading a source file whole for semantic indexing.
#pragma once

#include <filesystem>
#include <string>

namespace dravik::semantic {

// All bytes of the file at `path` (symbolic links followed). Throws OsError
// naming the path when it cannot be opened or read.
std::string read_source_bytes(const std::filesystem::path& path);

}  // namespace dravik::semantic
