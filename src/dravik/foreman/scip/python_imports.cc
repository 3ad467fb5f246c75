/*
 * Finds a Python file's import statements and the tree files they name by scanning lines, without
 * parsing. python_imports splits the text into lines and recognizes lines that start, after
 * blanks, with the word import or from. It resolves absolute dotted names with add_module under
 * the root and each extra root. Relative from-imports are passed to relative_import_targets as
 * rebuilt statement text. imported_names first joins a parenthesized name list into one string.
 * python_package_of turns a file's folder into a dotted name relative to the deepest root holding
 * it.
 */
#include "dravik/foreman/scip/python_imports.h"

#include <algorithm>
#include <cctype>

#include "dravik/foreman/scip/python_relative_imports.h"

namespace dravik::foreman {
namespace {

// The unsigned char cast keeps std::isalnum defined for bytes above 127, such as those of UTF-8
// identifiers.
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The dotted name at `at` (advanced past it); empty when none starts there.
std::string_view dotted_name(std::string_view line, std::size_t& at) {
  while (at < line.size() && is_blank(line[at])) ++at;
  // Dots count as name characters, so "..pkg" and "a.b" come back whole; callers test the first
  // character to tell relative from absolute.
  const std::size_t start = at;
  while (at < line.size() && (is_name_char(line[at]) || line[at] == '.')) ++at;
  return line.substr(start, at - start);
}

// Whether `line` continues with the word `word` at `at` (advanced past it).
bool word(std::string_view line, std::size_t& at, std::string_view word) {
  std::size_t i = at;
  while (i < line.size() && is_blank(line[i])) ++i;
  // substr clamps at the end of the line, so a word longer than the rest of the line simply fails
  // to compare.
  if (line.substr(i, word.size()) != word) return false;
  i += word.size();
  // This rejects prefixes, so "important" does not match "import" and "fromage" does not match
  // "from".
  if (i < line.size() && is_name_char(line[i])) return false;
  // `at` moves only on a match, so a failed probe such as "as" leaves the position for the caller.
  at = i;
  return true;
}

// Adds the files of module `dotted` (a file or a package), and with
// `parents` those of the packages holding it, under each of `bases` (""
// for the root), to `out`.
void add_module(std::string_view dotted, bool parents, const std::vector<std::string>& bases,
                const std::set<std::string>& files, std::set<std::string>& out) {
  for (const std::string& base : bases) {
    std::string path = base;
    std::size_t from = 0;
    // For "a.b" under base "src", the walk builds "src/a" (whose __init__ is checked only with
    // `parents`), then "src/a/b". At "src/a/b" it checks src/a/b/__init__.py(i) and src/a/b.py(i).
    while (from <= dotted.size()) {
      const std::size_t dot = std::min(dotted.find('.', from), dotted.size());
      // An empty component, as in "a..b" or a trailing dot, stops the walk, and the rest of the
      // name adds nothing.
      if (dot == from) break;
      if (!path.empty()) path += '/';
      path += dotted.substr(from, dot - from);
      if (parents || dot == dotted.size()) {
        for (const char* suffix : {"/__init__.py", "/__init__.pyi"}) {
          if (files.contains(path + suffix)) out.insert(path + suffix);
        }
      }
      if (dot == dotted.size()) {
        for (const char* suffix : {".py", ".pyi"}) {
          if (files.contains(path + suffix)) out.insert(path + suffix);
        }
      }
      from = dot + 1;
    }
  }
}

// The names after "import" of a from-import that starts on line `index` of
// `lines`, joined over the lines of a parenthesized list.
std::string imported_names(const std::vector<std::string_view>& lines, std::size_t index,
                           std::size_t at) {
  std::string names(lines[index].substr(at));
  // Only a "(" starts joining. Later lines are appended until one holds ")" or the text ends, each
  // after a comma, so names at line ends cannot merge.
  if (names.find('(') == std::string::npos) return names;
  for (std::size_t next = index + 1; names.find(')') == std::string::npos && next < lines.size();
       ++next) {
    names += ',';
    names += lines[next];
  }
  return names;
}

}  // namespace

std::vector<PythonImport> python_imports(const std::string& file, std::string_view text,
                                         const std::set<std::string>& files,
                                         const std::vector<std::string>& roots) {
  // The empty base is the tree root and is searched before the extra roots.
  std::vector<std::string> bases = {""};
  bases.insert(bases.end(), roots.begin(), roots.end());
  std::vector<std::string_view> lines;
  // The <= bound yields a last, empty line after a trailing newline, and an empty text yields one
  // empty line.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<PythonImport> imports;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    std::size_t at = 0;
    // word skips leading blanks, so indented imports inside functions or if-blocks are found too.
    if (word(line, at, "import")) {
      // import a.b [as x], c: binds x and c.
      while (true) {
        const std::string_view module = dotted_name(line, at);
        if (module.empty() || module.front() == '.') break;
        std::set<std::string> targets;
        add_module(module, true, bases, files, targets);
        // "import a.b" binds a, so `bound` takes the text before the first dot until an "as"
        // replaces it with the alias.
        std::string bound(module.substr(0, module.find('.')));
        if (word(line, at, "as")) bound = dotted_name(line, at);
        imports.push_back({{targets.begin(), targets.end()}, {bound}, false});
        while (at < line.size() && is_blank(line[at])) ++at;
        // Anything other than a comma, such as a trailing comment, ends the list of modules.
        if (at >= line.size() || line[at] != ',') break;
        ++at;
      }
      continue;
    }
    if (!word(line, at, "from")) continue;
    const std::size_t module_at = at;
    const std::string_view module = dotted_name(line, at);
    // A bare "from" or "from m" without the word import is skipped.
    if (module.empty() || !word(line, at, "import")) continue;
    const std::string names = imported_names(lines, index, at);
    PythonImport found;
    std::set<std::string> targets;
    if (module.front() == '.') {
      const std::vector<std::string> relative = relative_import_targets(
          file, "from " + std::string(line.substr(module_at, at - module_at)) + names, files);
      targets.insert(relative.begin(), relative.end());
    } else {
      // With `parents` false, "from a.b import c" does not look up a's __init__; only a.b here,
      // and a.b.c per name below.
      add_module(module, false, bases, files, targets);
    }
    for (std::size_t n = 0; n < names.size();) {
      // A "*" anywhere in the names sets star; it binds no name itself.
      if (names[n] == '*') found.star = true;
      if (!is_name_char(names[n])) {
        ++n;
        continue;
      }
      const std::size_t start = n;
      while (n < names.size() && is_name_char(names[n])) ++n;
      const std::string_view name = std::string_view(names).substr(start, n - start);
      // For "x as y, z", bound becomes [x], then y replaces x, then z is added, giving [y, z]; an
      // "as" before any name changes nothing.
      if (name == "as") {
        // The alias takes the place of the name before it.
        while (n < names.size() && !is_name_char(names[n])) ++n;
        const std::size_t alias = n;
        while (n < names.size() && is_name_char(names[n])) ++n;
        if (!found.bound.empty()) found.bound.back() = names.substr(alias, n - alias);
        continue;
      }
      found.bound.emplace_back(name);
      // Each name of an absolute from-import may be a submodule, so "from a import b" also looks
      // for a/b.py and a/b/__init__.py.
      if (module.front() != '.') {
        add_module(std::string(module) + "." + std::string(name), false, bases, files, targets);
      }
    }
    // targets is a set, so the files come out sorted by path and without duplicates.
    found.targets.assign(targets.begin(), targets.end());
    imports.push_back(std::move(found));
  }
  return imports;
}

std::string python_package_of(const std::string& file, const std::vector<std::string>& roots) {
  const std::size_t slash = file.rfind('/');
  std::string folder = slash == std::string::npos ? "" : file.substr(0, slash);
  std::size_t deepest = 0;  // the length of the deepest root holding the file, with its "/"
  for (const std::string& root : roots) {
    // A file directly in a root is a top-level module, so its package is "".
    if (folder == root) return "";
    // The deepest root wins. With roots "src" and "src/shop", src/shop/pay/card.py drops 9 bytes
    // ("src/shop/") and gives "pay".
    if (folder.starts_with(root + "/")) deepest = std::max(deepest, root.size() + 1);
  }
  folder.erase(0, deepest);
  std::replace(folder.begin(), folder.end(), '/', '.');
  return folder;
}

}  // namespace dravik::foreman
