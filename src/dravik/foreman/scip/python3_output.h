// What python3 prints for a script of ours, and the folders it reads
// packages from. Both are kept between runs (program_identity.h): python3
// is asked again once it, a folder of its environment (a package installed
// or removed) or what picks it (PATH, a virtual environment, a pyenv
// version) changed. Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dravik::foreman {

// The standard output of `python3 -c <script>`; nullopt when python3 is not
// on PATH, exits with another status than 0 or runs over a minute.
std::optional<std::string> python3_output(const std::string& script);

// python3's environment folders, one a line of its answer: the folder of its
// interpreter first, then its prefixes, its user site and every absolute
// sys.path entry; none when python3 cannot tell them.
std::vector<std::filesystem::path> python3_folders();

}  // namespace dravik::foreman
