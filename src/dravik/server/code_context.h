// What a place in a repository reads and lies in, for the places the agent
// tools answer with: the source line (trimmed, at most CODE_LINE_CHARS
// characters) and the qualified name of the innermost declaration around it.
//
// A snapshot keeps no file contents, and the working tree may have moved on
// since it was taken: a file's lines are the bytes the snapshot recorded
// (snapshot_files.h), from the working tree while it holds them, else from
// the snapshot's commit. A file that holds neither, or captured without a
// hash, gives no lines; the answer's "codeNote" says how many files that
// was, and why, and how many files' lines are the snapshot's while the
// working tree differs.
// Enclosing names come from the file's syntax declarations (functions nested
// in functions included), else from the extents SCIP recorded. Both are read
// through snapshot_files.h, once per snapshot and file across calls; a name
// alone never reads the file's bytes.
//
// One context per answer, used on one thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/base/sqlite.h"
#include "dravik/server/snapshot_files.h"
#include "dravik/server/tool_repo.h"

namespace dravik::server {

// The longest source line an answer shows, in characters; a longer one is
// cut and ends with "…".
inline constexpr std::size_t CODE_LINE_CHARS = 200;

// `line` without the white space around it, cut to CODE_LINE_CHARS.
std::string trimmed_code_line(std::string_view line);

class CodeContext {
 public:
  // REQUIRES: `db` is the snapshot's connection, held (SnapshotConnection::
  // use) for as long as the context is used.
  CodeContext(const RepoSnapshot& snapshot, sqlite::Database& db);
  CodeContext(const CodeContext&) = delete;
  CodeContext& operator=(const CodeContext&) = delete;

  // Adds "code" (the source line at 0-based `line`) and "enclosing" (the
  // qualified name of the innermost declaration around the place, other than
  // the one whose name stands exactly there, or `defined` for SCIP extents)
  // to `entry`, each when known.
  void annotate(Json& entry, const std::string& path, std::int64_t line, std::int64_t character,
                std::string_view defined = {});
  // The qualified name of the innermost declaration around the place alone,
  // when known.
  std::optional<std::string> enclosing_name(const std::string& path, std::int64_t line,
                                            std::int64_t character);
  // The source line alone, when known.
  std::optional<std::string> code_line(const std::string& path, std::int64_t line);
  // The bytes of 0-based `line` as the file holds them (no line break), when
  // known; valid as long as the context.
  std::optional<std::string_view> source_line(const std::string& path, std::int64_t line);
  // The file's bytes, when known; valid as long as the context.
  std::optional<std::string_view> source_text(const std::string& path);

  // Adds "codeNote" to `answer` when some files gave no lines, saying for
  // each reason how many files and whether indexing again brings them.
  void add_note(Json& answer) const;

  // Why a file gives no lines.
  enum class NoLines {
    changed,     // neither the working tree nor the commit holds the recorded bytes
    unrecorded,  // the snapshot recorded no hash for it
  };

 private:
  // The source of `path` when verified, read once per context.
  const SourceText* source(const std::string& path);
  const std::string& snapshot_file();
  const FileOutline& outline(const std::string& path);
  std::optional<std::string> enclosing(const FileOutline& outline, std::int64_t line,
                                       std::int64_t character, std::string_view defined) const;

  const RepoSnapshot& snapshot_;
  sqlite::Database& db_;
  std::map<std::string, std::shared_ptr<const SourceText>> sources_;  // nullptr: unverified
  std::map<std::string, std::shared_ptr<const FileOutline>> outlines_;
  std::optional<std::string> snapshot_file_;  // symbols::main_database_path, once read
  std::map<NoLines, std::size_t> unverified_;
  std::size_t from_store_ = 0;  // sources whose working-tree file differs
};

}  // namespace dravik::server
