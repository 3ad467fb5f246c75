// Which files of a tree a Python file imports relatively.
#include "dravik/foreman/scip/python_relative_imports.h"

#include <gtest/gtest.h>

namespace dravik::foreman {
namespace {

TEST(RelativeImportTargets, ModulesPackagesAndNamesOfTheRightFolder) {
  const std::set<std::string> files = {
      "pkg/__init__.py", "pkg/cart.py",     "pkg/types.pyi", "pkg/sub/__init__.py",
      "pkg/sub/deep.py", "pkg/sub/util.py", "top.py",        "pkg/a.py"};
  struct Case {
    const char* file;
    const char* text;
    std::vector<std::string> targets;
  };
  const std::vector<Case> cases = {
      {"pkg/a.py",
       "from .cart import Cart\nfrom .types import *\n",
       {"pkg/cart.py", "pkg/types.pyi"}},
      {"pkg/a.py", "from .sub import deep\n", {"pkg/sub/__init__.py"}},
      {"pkg/a.py", "from .sub.deep import x\n", {"pkg/sub/deep.py"}},
      // `from . import name`: the package and each name that is a module.
      {"pkg/sub/deep.py",
       "from . import util as u, missing\n",
       {"pkg/sub/__init__.py", "pkg/sub/util.py"}},
      {"pkg/sub/deep.py",
       "from .. import (\n    cart,\n    types as t,\n)\nx = 1\n",
       {"pkg/__init__.py", "pkg/cart.py", "pkg/types.pyi"}},
      {"pkg/sub/deep.py", "if TYPE_CHECKING:\n    from ..cart import Cart\n", {"pkg/cart.py"}},
      {"pkg/a.py", "from ..top import x\n", {"top.py"}},
      // Absolute imports, names that merely contain "from", and imports
      // above the tree name nothing.
      {"pkg/a.py", "from pkg.cart import Cart\nimport top\n", {}},
      {"pkg/a.py", "datefrom .cart import x\n", {}},
      {"top.py", "from ..pkg import cart\n", {}},
      {"pkg/a.py", "from .nothing import x\nfrom", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative_import_targets(c.file, c.text, files), c.targets)
        << c.file << ": " << c.text;
  }
}

}  // namespace
}  // namespace dravik::foreman
