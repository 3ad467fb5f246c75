/*
 * Picks a language name from a path's final suffix, with an overload that lets a ".h" header
 * select "cpp" instead.
 */
#include "dravik/syntax/languages.h"

namespace dravik::syntax {

std::optional<std::string> language_for_path(std::string_view path) {
  const auto position = [&](char c) -> std::ptrdiff_t {
    const std::size_t found = path.rfind(c);
    return found == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(found);
  };
  const std::ptrdiff_t dot = position('.');
  // A missing dot gives -1, which is never past a separator's position, so a path without a dot
  // gives nullopt; in "dir.d/Makefile" the dot at 3 lies before the slash at 5, so no suffix is
  // taken.
  if (dot <= position('/') || dot <= position('\\')) return std::nullopt;
  const std::string_view suffix = path.substr(static_cast<std::size_t>(dot));
  if (auto language = language_of_suffix(suffix)) return std::string(*language);
  return std::nullopt;
}

bool is_c_header(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.ends_with(".h");
}

std::optional<std::string> language_for_path(std::string_view path, bool cpp_headers) {
  if (cpp_headers && is_c_header(path)) return "cpp";
  return language_for_path(path);
}

}  // namespace dravik::syntax
