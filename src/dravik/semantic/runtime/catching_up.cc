#include "dravik/semantic/runtime/catching_up.h"

namespace dravik::semantic {

UnchangedFiles::UnchangedFiles(sqlite::Database* snapshot) {
  if (snapshot == nullptr) return;
  try {
    sqlite::Statement files = snapshot->prepare(
        "SELECT file_path, file_hash FROM syntax_files WHERE file_hash IS NOT NULL");
    while (files.step()) hash_by_path_.emplace(files.column_text(0), files.column_text(1));
  } catch (const std::exception&) {
    hash_by_path_.clear();
  }
}

bool UnchangedFiles::holds(const VectorRow& row) const {
  const auto found = hash_by_path_.find(row.file_path);
  return found != hash_by_path_.end() && found->second == row.file_hash;
}

std::string catching_up_message(std::string_view slug, std::string_view held,
                                std::string_view live) {
  return std::string(slug) + ": the vector table holds commit " + std::string(held) +
         " while the live snapshot is at " + std::string(live) +
         " — the semantic side is catching up: rows of files changed since are left out of "
         "this answer";
}

}  // namespace dravik::semantic
