// Containment of tracked paths inside the repository.
#pragma once

#include <filesystem>
#include <string_view>

namespace dravik::declbase::detail {

// `repo_path` / `rel_path`, unresolved (so its last component can still be
// examined as a symbolic link), after checking that the entry's parent
// directory, with every symbolic link and ".." resolved, is the resolved
// repository directory or lies beneath it. Containment compares whole path
// components, so "/repo2" is not inside "/repo".
// Throws SourceCaptureError "tracked path escapes repository: '<rel_path>'".
std::filesystem::path resolve_safe(const std::filesystem::path& repo_path,
                                   std::string_view rel_path);

}  // namespace dravik::declbase::detail
