/*
 * Finds the tree files that one Python file imports relatively by scanning its text for `from`
 * followed by leading dots. relative_import_targets turns the dot count into a base folder with
 * base_folder, then resolves each module name under that folder with add_module. Each match goes
 * into one shared set, so the result comes out sorted and without repeats.
 */
#include "dravik/foreman/scip/python_relative_imports.h"

#include <cctype>
#include <optional>

namespace dravik::foreman {
namespace {

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The folder of `file` after going up `levels - 1` folders ("" for the
// root); nullopt when that leaves the tree.
std::optional<std::string> base_folder(const std::string& file, std::size_t levels) {
  std::string folder = file;
  // Each level strips one path component. For "a/b/c.py": 1 level gives "a/b", 3 give "", and 4
  // give nullopt.
  for (std::size_t i = 0; i < levels; ++i) {
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) {
      // The bare top component becomes the root only on the last level; going any higher leaves
      // the tree.
      if (i + 1 < levels || folder.empty()) return std::nullopt;
      folder.clear();
    } else {
      folder.resize(slash);
    }
  }
  return folder;
}

// Adds the files of module `dotted` (a.b) under `folder` to `out`.
void add_module(const std::string& folder, std::string_view dotted,
                const std::set<std::string>& files, std::set<std::string>& out) {
  std::string path = folder;
  for (char c : dotted) {
    if (c == '.') {
      path += '/';
    } else {
      // Puts the slash between a non-root folder and the module's first name: folder "a" with
      // "b.c" gives "a/b/c".
      if (path.size() == folder.size() && !folder.empty()) path += '/';
      path += c;
    }
  }
  const std::string prefix = path.empty() ? "" : path + "/";
  std::vector<std::string> candidates = {prefix + "__init__.py", prefix + "__init__.pyi"};
  // An empty name asks only for the package's own __init__: "a/__init__.py(i)", or
  // "__init__.py(i)" at the root.
  if (!dotted.empty()) candidates.insert(candidates.end(), {path + ".py", path + ".pyi"});
  for (const std::string& candidate : candidates) {
    if (files.contains(candidate)) out.insert(candidate);
  }
}

}  // namespace

std::vector<std::string> relative_import_targets(const std::string& file, std::string_view text,
                                                 const std::set<std::string>& files) {
  std::set<std::string> found;
  std::size_t at = 0;
  while ((at = text.find("from", at)) != std::string_view::npos) {
    const bool starts_word = at == 0 || !is_name_char(text[at - 1]);
    std::size_t i = at + 4;
    // Searching resumes past this "from" whether or not it matches, so the scan always moves
    // forward.
    at = i;
    // Requires whitespace after `from`, so "from_x" or "from." never match.
    if (!starts_word || i >= text.size() || !std::isspace(static_cast<unsigned char>(text[i]))) {
      continue;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t dots = 0;
    while (i < text.size() && text[i] == '.') ++dots, ++i;
    // No dots means an absolute import, which this scan does not handle.
    if (dots == 0) continue;
    const std::optional<std::string> folder = base_folder(file, dots);
    if (!folder) continue;
    const std::size_t module_start = i;
    while (i < text.size() && (is_name_char(text[i]) || text[i] == '.')) ++i;
    const std::string_view module = text.substr(module_start, i - module_start);
    // With a named module, only that module is added; the imported names are taken as its members.
    if (!module.empty()) {
      add_module(*folder, module, files, found);
      continue;
    }
    // `from . import a, b` or `from . import (a,\n b)`: each name may be a
    // module of the package.
    add_module(*folder, "", files, found);
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (text.substr(i, 6) != "import") continue;
    i += 6;
    const bool parenthesized = text.find_first_not_of(" \t", i) != std::string_view::npos &&
                               text[text.find_first_not_of(" \t", i)] == '(';
    // A parenthesized list may span lines up to ")"; otherwise the names end at the line's end.
    const std::size_t end = parenthesized ? text.find(')', i) : text.find('\n', i);
    const std::string_view names =
        text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    for (std::size_t n = 0; n < names.size();) {
      if (!is_name_char(names[n])) {
        ++n;
        continue;
      }
      const std::size_t name_start = n;
      while (n < names.size() && is_name_char(names[n])) ++n;
      const std::string_view name = names.substr(name_start, n - name_start);
      // In `a as b`, `a` is added and the alias `b` is skipped.
      if (name == "as") {
        // The alias that follows is no module.
        while (n < names.size() && !is_name_char(names[n])) ++n;
        while (n < names.size() && is_name_char(names[n])) ++n;
        continue;
      }
      add_module(*folder, name, files, found);
    }
  }
  return {found.begin(), found.end()};
}

}  // namespace dravik::foreman
