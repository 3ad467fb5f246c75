// Which files of a tree a Python file imports: what a change to them may
// change in what the indexer records for the file.
#include "dravik/foreman/scip/python_imports.h"

#include <gtest/gtest.h>

namespace dravik::foreman {
namespace {

TEST(PythonImports, TheFilesEachStatementNamesAndTheNamesItBinds) {
  const std::set<std::string> files = {
      "src/shop/__init__.py", "src/shop/cart.py",      "src/shop/pay/__init__.py",
      "src/shop/pay/card.py", "src/shop/pay/card.pyi", "tools/build.py",
      "tests/test_cart.py",   "tests/helpers.py",      "conftest.py"};
  const std::vector<std::string> roots = {"src"};
  struct Case {
    const char* text;
    std::vector<PythonImport> imports;
  };
  const std::vector<Case> cases = {
      // `import a.b` binds a: the packages on the way count.
      {"import shop.pay.card\n",
       {{{"src/shop/__init__.py", "src/shop/pay/__init__.py", "src/shop/pay/card.py",
          "src/shop/pay/card.pyi"},
         {"shop"}}}},
      {"import os, shop.cart as c, tools.build\n",
       {{{}, {"os"}},
        {{"src/shop/__init__.py", "src/shop/cart.py"}, {"c"}},
        {{"tools/build.py"}, {"tools"}}}},
      // The from-form names the module and each imported name's module,
      // not the packages above the module.
      {"from shop.pay import card, missing as m\n",
       {{{"src/shop/pay/__init__.py", "src/shop/pay/card.py", "src/shop/pay/card.pyi"},
         {"card", "m"}}}},
      {"from shop import (\n    cart,\n    Thing,\n)\n",
       {{{"src/shop/__init__.py", "src/shop/cart.py"}, {"cart", "Thing"}}}},
      {"if TYPE_CHECKING:\n    from shop.cart import *\n", {{{"src/shop/cart.py"}, {}, true}}},
      // Relative imports as relative_import_targets finds them.
      {"from .helpers import (\n    make as build,\n)\nfrom conftest import fixture\n",
       {{{"tests/helpers.py"}, {"build"}}, {{"conftest.py"}, {"fixture"}}}},
      // Words that merely start like a statement.
      {"imported = 1\nfromage = 2\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(python_imports("tests/test_cart.py", c.text, files, roots), c.imports) << c.text;
  }
}

TEST(PythonPackageOf, TheFolderBelowTheDeepestRootHoldingTheFile) {
  const std::vector<std::string> roots = {"src", "tests/apps"};
  EXPECT_EQ(python_package_of("src/shop/pay/card.py", roots), "shop.pay");
  EXPECT_EQ(python_package_of("src/shop/pay/__init__.py", roots), "shop.pay");
  EXPECT_EQ(python_package_of("src/setup.py", roots), "");
  EXPECT_EQ(python_package_of("tests/apps/blog/models.py", roots), "blog");
  EXPECT_EQ(python_package_of("tests/unit/test_card.py", roots), "tests.unit");
  EXPECT_EQ(python_package_of("conftest.py", roots), "");
}

}  // namespace
}  // namespace dravik::foreman
