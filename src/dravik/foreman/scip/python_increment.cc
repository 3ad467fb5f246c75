#include "dravik/foreman/scip/python_increment.h"

#include <deque>
#include <set>

#include "dravik/base/hash.h"

namespace dravik::foreman {

std::string python_group_signature(const PythonIndexRecord& record,
                                   const std::vector<std::string>& group,
                                   const ImportedFilesOf& imported_files_of) {
  const std::set<std::string> own(group.begin(), group.end());
  std::set<std::string> read(group.begin(), group.end());
  std::deque<std::string> pending(group.begin(), group.end());
  while (!pending.empty()) {
    const std::string file = pending.front();
    pending.pop_front();
    for (const std::string& imported : imported_files_of(file)) {
      // insert(...).second is true only the first time a file is seen, so each file is queued once
      // and import cycles end.
      if (record.files.contains(imported) && read.insert(imported).second) {
        pending.push_back(imported);
      }
    }
  }
  Sha256 digest;
  digest.update(record.setup);
  // The NUL after the setup digest keeps it from running into the first path, so different inputs
  // cannot concatenate to the same bytes.
  digest.update(std::string_view("\0", 1));
  for (const std::string& file : read) {
    const PythonFileState& state = record.files.at(file);
    // Each piece is a path (no NUL in it) or a hex digest, ended by a NUL.
    for (const std::string_view piece :
         {std::string_view(file), std::string_view(own.contains(file) ? "own" : "stand-in"),
          std::string_view(own.contains(file) ? state.content : state.stand_in)}) {
      digest.update(piece);
      digest.update(std::string_view("\0", 1));
    }
  }
  return digest.hex_digest();
}

}  // namespace dravik::foreman
