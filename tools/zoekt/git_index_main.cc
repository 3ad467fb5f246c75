// zoekt-git-index -index DIR [-incremental=false] [-submodules=false] REPO
//
// Writes the shard of REPO's committed HEAD into DIR, named after the
// repository's git setting zoekt.name (else its directory name), and
// removes that repository's older shards. Progress and the line
// "attempting to index N total files" go to standard error. Every build is
// a full one (-incremental is accepted for compatibility and changes
// nothing); submodules are never descended into, so -submodules=true is
// refused. Exit status 0 on success, 1 on failure, 2 for a bad command line.
#include <iostream>

#include "dravik/base/error.h"
#include "dravik/zoekt/command_line.h"
#include "dravik/zoekt/git_index.h"

int main(int argc, char** argv) {
  using namespace dravik::zoekt;
  CommandLine line;
  try {
    line = parse_command_line(argc, argv, {"index"}, {"incremental", "submodules"});
    if (line.positional.size() != 1) throw UsageError("expected one repository directory");
    if (line.switches.contains("submodules") && line.switches["submodules"]) {
      throw UsageError("-submodules=true is not supported: submodules are indexed on their own");
    }
  } catch (const UsageError& error) {
    std::cerr
        << "zoekt-git-index: " << error.what() << "\n"
        << "usage: zoekt-git-index -index DIR [-incremental=false] [-submodules=false] REPO\n";
    return 2;
  }
  const std::string index_dir = line.values.contains("index") ? line.values["index"] : ".";
  try {
    index_repository(line.positional.front(), index_dir, std::cerr);
  } catch (const dravik::Error& error) {
    std::cerr << "zoekt-git-index: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
