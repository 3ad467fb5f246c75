#include "dravik/chunker/languages.h"

namespace dravik::chunker {

std::optional<std::string_view> path_suffix(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return name.substr(dot);
}

std::optional<std::string> language_for(std::string_view path) {
  const auto suffix = path_suffix(path);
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
