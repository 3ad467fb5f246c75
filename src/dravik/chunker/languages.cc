#include "dravik/chunker/languages.h"

#include "dravik/base/text.h"

namespace dravik::chunker {

std::optional<std::string> language_for(std::string_view path) {
  const auto suffix = text::path_suffix(path);
  if (!suffix) return std::nullopt;
  for (const auto& [key, language] : LANGUAGES) {
    if (key == *suffix) return std::string(language);
  }
  return std::nullopt;
}

namespace detail {

const std::map<std::string, NodeTypes, std::less<>>& DEF_NODE_TYPES() {
  static const std::map<std::string, NodeTypes, std::less<>> types = {
      {"python", {"function_definition", "class_definition", "decorated_definition"}},
      {"typescript", {"function_declaration", "class_declaration", "method_definition"}},
      {"tsx", {"function_declaration", "class_declaration", "method_definition"}},
      {"java", {"method_declaration", "class_declaration", "interface_declaration"}},
      {"kotlin", {"function_declaration", "class_declaration"}},
      {"swift", {"function_declaration", "class_declaration", "protocol_declaration"}},
  };
  return types;
}

const NodeTypes& CLASS_NODE_TYPES() {
  static const NodeTypes types = {"class_definition", "class_declaration", "interface_declaration",
                                  "protocol_declaration"};
  return types;
}

}  // namespace detail
}  // namespace dravik::chunker
