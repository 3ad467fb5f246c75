// Stable identifiers of extracted declarations. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "dravik/symbols/descriptor_kind.h"
#include "dravik/syntax/span.h"

namespace dravik::syntax {

// "syntax:" + lower-case hex SHA-256 of the compact JSON array
// [file_path, file_hash, selection.start_byte, selection.end_byte, kind text]
// with non-ASCII characters written raw. Only these inputs enter the id, so
// an unchanged declaration of an unchanged file keeps it, and any change to
// the file's bytes (its hash) renews every id of the file.
std::string syntax_id(std::string_view file_path, std::string_view file_hash, const Span& selection,
                      std::string_view kind);
std::string syntax_id(std::string_view file_path, std::string_view file_hash, const Span& selection,
                      symbols::DescriptorKind kind);

// The ids of one file's declarations: syntax_id() with the file's part of
// the hashed text written once.
class FileSyntaxIds {
 public:
  FileSyntaxIds(std::string_view file_path, std::string_view file_hash);
  std::string operator()(const Span& selection, std::string_view kind) const;

 private:
  std::string head_;  // the JSON array up to the selection: ["path","hash",
};

}  // namespace dravik::syntax
