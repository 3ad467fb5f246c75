/*
 * Tells from the last extension of a path's final segment, lowercased, whether the file is
 * documentation or an image that no SCIP indexer reads.
 */
#include "dravik/foreman/scip/unread_files.h"

#include <array>
#include <cctype>
#include <string>

namespace dravik::foreman {

bool no_scip_indexer_reads(std::string_view path) {
  static constexpr std::array<std::string_view, 11> UNREAD = {
      ".md",  ".markdown", ".rst", ".adoc", ".asciidoc", ".png",
      ".jpg", ".jpeg",     ".gif", ".webp", ".ico"};
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name without a dot, or whose only dot leads it, counts as read: "docs/.md" and "Makefile"
  // return false.
  if (dot == std::string_view::npos || dot == 0) return false;
  // Case is folded here, so "LOGO.PNG" yields ".png" and matches.
  std::string extension(name.substr(dot));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view unread : UNREAD) {
    if (extension == unread) return true;
  }
  return false;
}

}  // namespace dravik::foreman
