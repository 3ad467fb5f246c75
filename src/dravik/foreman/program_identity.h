// Which program a child process would run, told without reading it: the
// inputs of a reused build name the programs that made it; and what such a
// program printed last time, kept while it and what it read stay the same.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// What `argv` prints, as `run` tells it (nullopt: nothing to keep). The
// output is kept in the data root's "program-outputs.json" and given again
// without running anything while the program argv[0] names on PATH, each
// path of `stamps` (file_identity: the folders whose contents the output
// lists, say), the working directory and the environment variables that
// choose an interpreter or its packages (PATH, PYENV_VERSION, VIRTUAL_ENV,
// CONDA_PREFIX, PYTHONPATH, PYTHONHOME, PYTHONUSERBASE) are as they were.
// A program not on PATH is never kept: `run` reports it. Failures to read
// or write the kept outputs only cost the run of `run`. Safe from several
// processes at once (the file is replaced whole; the last writer wins).
std::optional<std::string> kept_program_output(
    const std::vector<std::string>& argv, const std::vector<std::filesystem::path>& stamps,
    const std::function<std::optional<std::string>()>& run);

}  // namespace dravik::foreman
