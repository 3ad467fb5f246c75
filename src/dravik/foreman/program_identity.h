// Which program a child process would run, told without reading it: the
// inputs of a reused build name the programs that made it.
#pragma once

#include <filesystem>
#include <string>

#include "dravik/base/json.h"

namespace dravik::foreman {

// What stat() says of the file at `path`: [device, inode, size,
// modification time, change time], each time as seconds and nanoseconds.
// Rewriting a file sets its change time (which no program can set back) and
// replacing it gives another inode, so a changed program is told apart
// without reading it. null when the file cannot be stat'ed.
Json file_identity(const std::filesystem::path& path);

// {"program", "path", "stat"} of the program a child named `program` would
// run (stat: file_identity); path and stat are null when there is none.
Json program_identity(const std::string& program);

}  // namespace dravik::foreman
