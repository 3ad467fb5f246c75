// The error of a vector table whose files cannot be trusted: a missing or
// unreadable rows.db, a matrix of the wrong size, or a matrix that no longer
// matches the checksum and row norms recorded when the table was written.
//
// what() is the finding followed by the remedy, for readers that cannot
// repair the table (a search); finding() alone serves an indexing run, which
// repairs it by writing the table afresh.
#pragma once

#include <filesystem>
#include <string>

#include "dravik/base/error.h"

namespace dravik::semantic {

class DamagedTableError : public RuntimeError {
 public:
  // `dir` is the table's directory, named "<slug>.lance"; `problem` says
  // what is wrong with it.
  DamagedTableError(const std::filesystem::path& dir, const std::string& problem);
  const char* kind() const noexcept override { return "DamagedTableError"; }

  // "vector table <dir> is damaged: <problem>"; what() adds
  // " — rebuild it with dravik reindex <slug>".
  const std::string& finding() const noexcept { return finding_; }

 private:
  std::string finding_;
};

}  // namespace dravik::semantic
