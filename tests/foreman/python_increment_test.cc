// Which Python files scip-python indexes again when the previous index is
// brought up to date: the changed files, and the files that take a name
// from a changed surface and mention it, through the names of theirs that
// name it in turn; everything when the setup or the set of files changed.
#include "dravik/foreman/scip/python_increment.h"

#include <gtest/gtest.h>

#include "dravik/syntax/parser_pool.h"

namespace dravik::foreman {
namespace {

using Files = std::set<std::string>;

// cart.py defines Cart and empty_cart; checkout.py re-exports Cart and
// builds on it; report.py uses checkout's pay, whose signature names Cart;
// audit.py uses only checkout's unrelated log; stats.py takes cart's module
// object; util.py and test_util.py stand apart.
const std::map<std::string, std::string> kTree = {
    {"shop/cart.py",
     "class Cart:\n    def total(self) -> int:\n        return 1\n\n\n"
     "def empty_cart() -> Cart:\n    return Cart()\n"},
    {"shop/checkout.py",
     "from shop.cart import Cart\n\n\ndef pay(cart: Cart) -> int:\n    return cart.total()\n\n\n"
     "def log() -> None:\n    print(Cart)\n"},
    {"shop/report.py", "from shop.checkout import pay\n\n\ndef report() -> int:\n    return 0\n"},
    {"shop/audit.py", "from shop.checkout import log\n\nlog()\n"},
    {"shop/stats.py", "from shop import cart\n\nN = cart.empty_cart().total()\n"},
    {"shop/util.py", "def helper(x: int) -> int:\n    return x + 1\n"},
    {"tests/test_util.py", "from shop.util import helper\n\nhelper(1)\n"},
};

PythonIndexRecord record() {
  PythonIndexRecord r{"setup", {}};
  for (const auto& [file, text] : kTree) {
    r.files[file] = {"bytes of " + file, "surface of " + file};
  }
  return r;
}

Files choose(const std::vector<std::string>& body_edits,
             const std::vector<std::string>& surface_edits) {
  PythonIndexRecord current = record();
  for (const std::string& file : body_edits) current.files[file].content += " edited";
  for (const std::string& file : surface_edits) {
    current.files[file].content += " edited";
    current.files[file].surface += " edited";
  }
  Files known;
  for (const auto& [file, text] : kTree) known.insert(file);
  syntax::ParserPool pool;
  const auto chosen = python_files_to_index(
      record(), current,
      [&](const std::string& file) { return python_imports(file, kTree.at(file), known, {}); },
      [&](const std::string& file) {
        return PythonModuleFacts{python_declarations(pool, kTree.at(file)),
                                 python_words(kTree.at(file))};
      });
  EXPECT_TRUE(chosen.has_value());
  return chosen.value_or(Files{});
}

TEST(PythonFilesToIndex, TheChangedFilesAndTheFilesTheirSurfaceReaches) {
  EXPECT_EQ(choose({}, {}), Files{});
  EXPECT_EQ(choose({"shop/cart.py"}, {}), Files{"shop/cart.py"});
  // checkout.py imports Cart, and pay names it: report.py, which uses pay,
  // is reached; audit.py, which uses only log, is not.
  EXPECT_EQ(choose({}, {"shop/cart.py"}),
            (Files{"shop/cart.py", "shop/checkout.py", "shop/report.py", "shop/stats.py"}));
  EXPECT_EQ(choose({}, {"shop/checkout.py"}),
            (Files{"shop/audit.py", "shop/checkout.py", "shop/report.py"}));
  EXPECT_EQ(choose({"shop/util.py"}, {"shop/report.py"}),
            (Files{"shop/report.py", "shop/util.py"}));
}

TEST(PythonFilesToIndex, ANewSetupOrAnotherSetOfFilesIndexesEverything) {
  PythonIndexRecord settings = record();
  settings.setup = "other settings";
  PythonIndexRecord added = record();
  added.files["shop/new.py"] = {"bytes", "surface"};
  PythonIndexRecord removed = record();
  removed.files.erase("shop/util.py");
  PythonIndexRecord moved = record();
  moved.files["shop/utils.py"] = moved.files["shop/util.py"];
  moved.files.erase("shop/util.py");
  for (const PythonIndexRecord& current : {settings, added, removed, moved}) {
    EXPECT_EQ(python_files_to_index(
                  record(), current, [](const std::string&) { return std::vector<PythonImport>{}; },
                  [](const std::string&) { return PythonModuleFacts{}; }),
              std::nullopt);
  }
}

}  // namespace
}  // namespace dravik::foreman
