// The files of a Python tree that a file imports, relatively or by absolute
// module name, as far as its import statements tell: what a change to one
// of them may change in what the indexer records for the file.
//
// `import a.b.c` names, under the tree's root and under each import root
// (python_import_roots.h), the module a.b.c (a file or a package) and the
// packages a and a.b (their __init__ files), whose names the statement
// binds; `from a.b.c import d` names the module a.b.c and a module a.b.c.d;
// relative imports are those of relative_import_targets. Reads the statements' text line by line
// without parsing Python: a statement in a string counts too, which only names more files. Pure
// function of its arguments.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::foreman {

// One import statement (one module of `import a, b`): the files it names
// and the names it binds in the importing module (x of `import a.b as x`,
// a of `import a.b`, each name or alias of a from-import), or all that the
// module offers for `from m import *`.
struct PythonImport {
  std::vector<std::string> targets;  // members of the tree's files, in path order
  std::vector<std::string> bound;
  bool star = false;

  bool operator==(const PythonImport&) const = default;
};

// The imports of `file`, whose text is `text`, among `files` (relative
// paths of the tree's ".py"/".pyi" files), where `roots` are the tree's
// import roots besides its root; in the order of the text.
std::vector<PythonImport> python_imports(const std::string& file, std::string_view text,
                                         const std::set<std::string>& files,
                                         const std::vector<std::string>& roots);

// The dotted name of the package the module `file` belongs to, as the
// deepest of `roots` that holds it (the tree's root when none does) names it:
// "shop.pay" for src/shop/pay/card.py and src/shop/pay/__init__.py under
// the root src; "" for a module at a root.
std::string python_package_of(const std::string& file, const std::vector<std::string>& roots);

}  // namespace dravik::foreman
