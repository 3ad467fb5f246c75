// `dravik index` after a commit with the real indexer: a small tree is
// indexed in one process, and so again whole after any change to a Python
// file (one file indexed apart from the others may get other names); a
// commit that changes no Python file takes the kept index and runs no
// indexer. A tree split as a large one is re-indexed group by group: a
// body edit its group's, a signature edit the groups that import it too.
// Each time the converted tables hold, row for row, what a first
// run over the same tree gives.
#include <gtest/gtest.h>

#include "dravik/foreman/scip/python_parts.h"
#include "scip_update_steps.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>> kShop = {
    {"pyproject.toml", "[project]\nname = \"shop\"\nversion = \"1.0\"\n"},
    {"shop/__init__.py", "from .cart import Cart\n"},
    {"shop/cart.py", R"(class Cart:
    def __init__(self) -> None:
        self.items: list[int] = []

    def total(self) -> int:
        return sum(self.items)


def empty_cart() -> Cart:
    return Cart()
)"},
    {"shop/checkout.py", R"(from shop.cart import Cart, empty_cart


def pay(cart: Cart) -> int:
    return cart.total() + empty_cart().total()
)"},
    {"shop/pay.py", R"(from .cart import Cart, empty_cart


def charge(cart: Cart) -> int:
    return cart.total() + empty_cart().total()
)"},
    {"shop/report.py", R"(from shop.checkout import pay
from shop.cart import Cart


def report() -> int:
    return pay(Cart())
)"},
    {"shop/util.py", "def helper(x: int) -> int:\n    return x + 1\n"},
    {"tests/test_util.py",
     "from shop.util import helper\n\n\ndef test_helper() -> None:\n    assert helper(1) == 2\n"},
};

// Each process logs the files it is told to include.
const char* const kLogIncludes =
    "python3 -c 'import json; "
    "print(\" \".join(json.load(open(\"pyrightconfig.json\"))[\"include\"]))'";

TEST(PythonScipUpdate, IndexesWhatAChangeCanAffectAndGivesTheRowsOfAFullRun) {
  dravik::testkit::ScratchDir dir;
  const fs::path repo = dir / "shop";
  dravik::testkit::make_git_repo(repo, kShop);
  dravik::testkit::check_scip_update_steps(
      dir.path(), repo, "shop", "scip-python", kLogIncludes, ".\n",
      {
          {"a body edit", "shop/pay.py", "    return cart.total()",
           "    n = 1\n    return n + cart.total()", ".\n"},
          {"a signature edit", "shop/cart.py",
           "def total(self) -> int:", "def total(self, extra: int = 0) -> int:", ".\n"},
          {"a file other than Python", "README.md", "", "The shop.\n", ""},
          {"a configuration change", "pyproject.toml", "version = \"1.0\"",
           "version = \"1.0\"\n\n[tool.pyright]\npythonVersion = \"3.11\"", ".\n"},
      });
}

TEST(PythonScipUpdate, ASplitTreeIndexesTheGroupsAChangeCanAffect) {
  dravik::testkit::ScratchDir dir;
  const fs::path repo = dir / "shop";
  dravik::testkit::make_git_repo(repo, kShop);
  // Split as a large tree is, in a group a file, which two processes take
  // from the queue.
  dravik::testkit::check_scip_update_steps(
      dir.path(), repo, "shop", "scip-python", kLogIncludes,
      "shop/__init__.py\nshop/cart.py\nshop/checkout.py\nshop/pay.py\nshop/report.py\n"
      "shop/util.py\ntests/test_util.py\n",
      {
          {"a body edit", "shop/pay.py", "    return cart.total()",
           "    n = 1\n    return n + cart.total()", "shop/pay.py\n"},
          // Every group but util's and its test's imports cart.
          {"a signature edit", "shop/cart.py",
           "def total(self) -> int:", "def total(self, extra: int = 0) -> int:",
           "shop/__init__.py\nshop/cart.py\nshop/checkout.py\nshop/pay.py\nshop/report.py\n"},
      },
      {{dravik::foreman::PYTHON_PARTS_VARIABLE, "2"},
       {dravik::foreman::PYTHON_GROUPS_VARIABLE, "16"}});
}

}  // namespace
