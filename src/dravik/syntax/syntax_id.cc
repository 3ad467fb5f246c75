#include "dravik/syntax/syntax_id.h"

#include "dravik/base/hash.h"
#include "dravik/base/json.h"

namespace dravik::syntax {

std::string syntax_id(std::string_view file_path, std::string_view file_hash, const Span& selection,
                      std::string_view kind) {
  Json fields = Json::array({std::string(file_path), std::string(file_hash), selection.start_byte,
                             selection.end_byte, std::string(kind)});
  const std::string text = json::dump(fields, {.compact = true, .ensure_ascii = false});
  return "syntax:" + sha256_hex(text);
}

std::string syntax_id(std::string_view file_path, std::string_view file_hash, const Span& selection,
                      symbols::DescriptorKind kind) {
  return syntax_id(file_path, file_hash, selection, symbols::to_string(kind));
}

}  // namespace dravik::syntax
