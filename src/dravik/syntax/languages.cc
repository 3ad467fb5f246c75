#include "dravik/syntax/languages.h"

namespace dravik::syntax {

std::optional<std::string> language_for_path(std::string_view path) {
  const auto position = [&](char c) -> std::ptrdiff_t {
    const std::size_t found = path.rfind(c);
    return found == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(found);
  };
  const std::ptrdiff_t dot = position('.');
  if (dot <= position('/') || dot <= position('\\')) return std::nullopt;
  const std::string_view suffix = path.substr(static_cast<std::size_t>(dot));
  if (auto language = language_of_suffix(suffix)) return std::string(*language);
  return std::nullopt;
}

}  // namespace dravik::syntax
