// Which Python files scip-python indexes again when the previous index is
// brought up to date: the changed files, and the files that take a name
// whose surface changed and mention it, through the names of theirs that
// name it in turn; everything when the setup or the set of files changed.
#include "dravik/foreman/scip/python_increment.h"

#include <gtest/gtest.h>

#include "dravik/base/hash.h"
#include "dravik/syntax/parser_pool.h"

namespace dravik::foreman {
namespace {

using Files = std::set<std::string>;
using Tree = std::map<std::string, std::string>;

// cart.py defines Cart and empty_cart; checkout.py re-exports Cart and
// builds pay on it; report.py uses pay; audit.py uses only checkout's log;
// stats.py takes cart's module object; util.py and test_util.py stand
// apart.
const Tree kTree = {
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

PythonIndexRecord record_of(const Tree& tree, syntax::ParserPool& pool) {
  PythonIndexRecord record{"setup", {}};
  for (const auto& [file, text] : tree) {
    record.files[file] = {sha256_hex(text), python_surface_digest(pool, text),
                          surfaces_by_name(python_declarations(pool, text))};
  }
  return record;
}

// The files chosen after `file`'s text has `from` replaced by `to`.
Files choose(const std::string& file, const std::string& from, const std::string& to) {
  syntax::ParserPool pool;
  Tree edited = kTree;
  const std::size_t at = edited.at(file).find(from);
  EXPECT_NE(at, std::string::npos) << from;
  edited[file].replace(at, from.size(), to);
  Files known;
  for (const auto& [path, text] : edited) known.insert(path);
  const auto chosen = python_files_to_index(
      record_of(kTree, pool), record_of(edited, pool),
      [&](const std::string& path) { return python_imports(path, edited.at(path), known, {}); },
      [&](const std::string& path) {
        return PythonModuleFacts{python_declarations(pool, edited.at(path)),
                                 python_words(edited.at(path))};
      });
  EXPECT_TRUE(chosen.has_value());
  return chosen.value_or(Files{});
}

TEST(PythonFilesToIndex, TheChangedFilesAndTheFilesTheirSurfaceReaches) {
  struct Case {
    const char* what;
    const char* file;
    const char* from;
    const char* to;
    Files chosen;
  };
  const std::vector<Case> cases = {
      {"a body edit", "shop/cart.py", "return 1", "return 2", {"shop/cart.py"}},
      // checkout.py imports Cart, and pay names it: report.py, which uses
      // pay, is reached; audit.py, which uses only log, is not; stats.py
      // reaches Cart through empty_cart.
      {"a class edit",
       "shop/cart.py",
       "def total(self)",
       "def total(self, tax: int = 0)",
       {"shop/cart.py", "shop/checkout.py", "shop/report.py", "shop/stats.py"}},
      {"a signature edit",
       "shop/cart.py",
       "def empty_cart() -> Cart",
       "def empty_cart(n: int = 0) -> Cart",
       {"shop/cart.py", "shop/stats.py"}},
      {"a name added",
       "shop/cart.py",
       "class Cart:",
       "LIMIT = 3\n\n\nclass Cart:",
       {"shop/cart.py"}},
      {"a statement that binds no name",
       "shop/checkout.py",
       "def log",
       "print(1)\n\n\ndef log",
       {"shop/audit.py", "shop/checkout.py", "shop/report.py"}},
      {"a leaf's surface", "tests/test_util.py", "helper(1)", "helper(2)", {"tests/test_util.py"}},
  };
  for (const Case& c : cases) EXPECT_EQ(choose(c.file, c.from, c.to), c.chosen) << c.what;
}

TEST(PythonFilesToIndex, ANewSetupOrAnotherSetOfFilesIndexesEverything) {
  syntax::ParserPool pool;
  const PythonIndexRecord record = record_of(kTree, pool);
  PythonIndexRecord settings = record;
  settings.setup = "other settings";
  PythonIndexRecord added = record;
  added.files["shop/new.py"] = {"bytes", "surface"};
  PythonIndexRecord removed = record;
  removed.files.erase("shop/util.py");
  PythonIndexRecord moved = record;
  moved.files["shop/utils.py"] = moved.files["shop/util.py"];
  moved.files.erase("shop/util.py");
  for (const PythonIndexRecord& current : {settings, added, removed, moved}) {
    EXPECT_EQ(python_files_to_index(
                  record, current, [](const std::string&) { return std::vector<PythonImport>{}; },
                  [](const std::string&) { return PythonModuleFacts{}; }),
              std::nullopt);
  }
}

}  // namespace
}  // namespace dravik::foreman
