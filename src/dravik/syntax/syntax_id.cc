/*
 * Builds ids by hashing a compact JSON array. The constructor serialises the path and hash once
 * into head_, and each call appends the start byte, end byte and kind to that shared prefix.
 */
#include "dravik/syntax/syntax_id.h"

#include "dravik/base/hash.h"
#include "dravik/base/json.h"

namespace dravik::syntax {
namespace {

// These options fix one exact byte form of the array, and the hash depends on it.
constexpr json::DumpOptions ID_JSON{.compact = true, .ensure_ascii = false};

std::string json_string(std::string_view text) {
  return json::dump(Json(std::string(text)), ID_JSON);
}

}  // namespace

FileSyntaxIds::FileSyntaxIds(std::string_view file_path, std::string_view file_hash)
    : head_("[" + json_string(file_path) + "," + json_string(file_hash) + ",") {}

std::string FileSyntaxIds::operator()(const Span& selection, std::string_view kind) const {
  // The compact dump of the whole array, element by element.
  std::string text = head_;
  // Integers are written as plain decimals, the same way a JSON dump would write them, so the text
  // matches a dump of the whole array.
  text += std::to_string(selection.start_byte);
  text += ',';
  text += std::to_string(selection.end_byte);
  text += ',';
  text += json_string(kind);
  text += ']';
  return "syntax:" + sha256_hex(text);
}

std::string syntax_id(std::string_view file_path, std::string_view file_hash, const Span& selection,
                      std::string_view kind) {
  return FileSyntaxIds(file_path, file_hash)(selection, kind);
}

std::string syntax_id(std::string_view file_path, std::string_view file_hash, const Span& selection,
                      symbols::DescriptorKind kind) {
  return syntax_id(file_path, file_hash, selection, symbols::to_string(kind));
}

}  // namespace dravik::syntax
