#include "dravik/foreman/scip/python_import_roots.h"

#include <gtest/gtest.h>

namespace dravik::foreman {
namespace {

using Paths = std::vector<std::string>;

TEST(PythonImportRoots, DeclaredDirectoriesThenSrcThenFoldersHoldingPackages) {
  // A folder whose package shares one of these names is left out, as tests/types and other/json
  // are below.
  const std::set<std::string> stdlib = {"types", "json", "typing"};
  struct Case {
    const char* name;
    Paths files;
    Paths declared;
    Paths roots;
  };
  // In the declared case, only lib survives out of eight entries: "./lib/", "lib" and "a/../lib"
  // collapse into one, and the others name no Python files below or leave the tree. Then src
  // follows.
  const std::vector<Case> cases = {
      {"src layout, a namespace package", {"src/shop/cart.py", "tests/test_cart.py"}, {}, {"src"}},
      {"a package at the root needs nothing", {"pkg/__init__.py", "tests/test_a.py"}, {}, {}},
      {"src that is a package is no root", {"src/__init__.py", "src/a.py"}, {}, {}},
      {"declared first, normalised, deduplicated, only with Python files below",
       {"lib/pkg/__init__.py", "src/b/__init__.py", "emptyish.py"},
       {"./lib/", "lib", "/abs", "../out", ".", "", "empty", "a/../lib"},
       {"lib", "src"}},
      {"folders holding packages, shallowest first, none inside a package",
       {"tests/test_apps/blog/__init__.py", "tests/test_apps/blog/views.py",
        "examples/app/__init__.py", "pkg/__init__.py", "pkg/data/inner/__init__.py",
        "tests/test_a.py"},
       {},
       {"examples", "tests/test_apps"}},
      {"a folder whose package hides a standard module is left out",
       {"tests/types/__init__.py", "tests/models/__init__.py", "other/json/__init__.py",
        "more/shop/__init__.py"},
       {},
       {"more"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(python_import_roots(c.files, c.declared, stdlib), c.roots) << c.name;
  }
  // Without the standard library's names no folder is safe to add.
  EXPECT_EQ(python_import_roots({"src/a/b.py", "tests/apps/blog/__init__.py"}, {}, std::nullopt),
            Paths{"src"});
  // Only a package below a folder that is not itself a package counts, as tests/apps/blog does. A
  // root-level package, its subpackage and a plain module under src do not.
  EXPECT_TRUE(has_package_folders({"tests/apps/blog/__init__.py"}));
  EXPECT_FALSE(has_package_folders({"pkg/__init__.py", "pkg/sub/__init__.py", "src/a/b.py"}));
}

}  // namespace
}  // namespace dravik::foreman
