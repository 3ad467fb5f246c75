// A group's signature changes with what its process reads: its own files'
// bytes, and the stand-ins of the files they import (transitively); not
// with a file it never reads, nor with an edit a stand-in does not show.
#include "dravik/foreman/scip/python_increment.h"

#include <gtest/gtest.h>

#include <set>

#include "dravik/base/hash.h"
#include "dravik/foreman/scip/python_imports.h"
#include "dravik/foreman/scip/python_surface.h"
#include "dravik/syntax/parser_pool.h"

namespace dravik::foreman {
namespace {

using Tree = std::map<std::string, std::string>;

// cart.py defines Cart; checkout.py imports it and report.py imports
// checkout; util.py and test_util.py stand apart.
const Tree kTree = {
    {"shop/cart.py",
     "class Cart:\n    def total(self) -> int:\n        return 1\n\n\n"
     "def empty_cart() -> Cart:\n    return Cart()\n"},
    {"shop/checkout.py",
     "from shop.cart import Cart\n\n\ndef pay(cart: Cart) -> int:\n    return cart.total()\n"},
    {"shop/report.py", "from .checkout import pay\n\n\ndef report() -> int:\n    return 0\n"},
    {"shop/util.py", "def helper(x: int) -> int:\n    return x + 1\n"},
    {"tests/test_util.py", "from shop.util import helper\n\nhelper(1)\n"},
};

// One group a file but report.py, which shares one with util.py.
const std::vector<std::vector<std::string>> kGroups = {
    {"shop/cart.py"},
    {"shop/checkout.py"},
    {"shop/report.py", "shop/util.py"},
    {"tests/test_util.py"},
};

// The groups' signatures over `tree` with `setup`.
std::vector<std::string> signatures(const Tree& tree, const std::string& setup = "setup") {
  syntax::ParserPool pool;
  PythonIndexRecord record{setup, {}};
  std::set<std::string> known;
  for (const auto& [file, text] : tree) {
    record.files[file] = {sha256_hex(text), sha256_hex(python_stand_in(pool, text))};
    known.insert(file);
  }
  const ImportedFilesOf imported_files_of = [&](const std::string& file) {
    std::vector<std::string> files;
    for (const PythonImport& import : python_imports(file, tree.at(file), known, {})) {
      files.insert(files.end(), import.targets.begin(), import.targets.end());
    }
    return files;
  };
  std::vector<std::string> out;
  for (const auto& group : kGroups) {
    out.push_back(python_group_signature(record, group, imported_files_of));
  }
  return out;
}

TEST(PythonGroupSignature, ChangesWithWhatTheGroupsProcessReads) {
  const std::vector<std::string> before = signatures(kTree);
  struct Case {
    const char* what;
    const char* file;
    const char* from;
    const char* to;
    std::vector<bool> changed;  // a group
  };
  const std::vector<Case> cases = {
      // The stand-in hides the body: only the file's own group.
      {"a body edit", "shop/cart.py", "return 1", "return 2", {true, false, false, false}},
      // checkout.py reads cart's stand-in, report.py's group reads it
      // through checkout's.
      {"a signature edit",
       "shop/cart.py",
       "def total(self)",
       "def total(self, tax: int = 0)",
       {true, true, true, false}},
      {"a comment outside a body",
       "shop/checkout.py",
       "\n\ndef pay",
       "\n# pays\ndef pay",
       {false, true, true, false}},
      // Nothing imports the test.
      {"a leaf", "tests/test_util.py", "helper(1)", "helper(2)", {false, false, false, true}},
  };
  for (const Case& c : cases) {
    Tree edited = kTree;
    const std::size_t at = edited.at(c.file).find(c.from);
    ASSERT_NE(at, std::string::npos) << c.what;
    edited[c.file].replace(at, std::string_view(c.from).size(), c.to);
    const std::vector<std::string> after = signatures(edited);
    for (std::size_t i = 0; i < kGroups.size(); ++i) {
      EXPECT_EQ(after[i] != before[i], c.changed[i]) << c.what << ", group " << i;
    }
  }
  for (const std::string& signature : signatures(kTree, "other settings")) {
    EXPECT_EQ(std::count(before.begin(), before.end(), signature), 0) << "a new setup";
  }
}

}  // namespace
}  // namespace dravik::foreman
