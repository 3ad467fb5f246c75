// What python3 prints for a script of ours. Runs on the caller's thread.
#pragma once

#include <optional>
#include <string>

namespace dravik::foreman {

// The standard output of `python3 -c <script>`; nullopt when python3 is not
// on PATH, exits with another status than 0 or runs over a minute.
std::optional<std::string> python3_output(const std::string& script);

}  // namespace dravik::foreman
