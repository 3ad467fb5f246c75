// Which Python files scip-python indexes again when the previous index is
// brought up to date: the changed files and the importers of a changed
// surface (through importers of importers); everything when the setup or
// the set of files changed.
#include "dravik/foreman/scip/python_increment.h"

#include <gtest/gtest.h>

namespace dravik::foreman {
namespace {

using Files = std::set<std::string>;

// cart <- checkout <- report, cart and pay/card <- pay/__init__; util and
// tests/test_util stand apart.
const std::map<std::string, std::vector<std::string>> kImports = {
    {"shop/checkout.py", {"shop/cart.py"}},
    {"shop/report.py", {"shop/checkout.py"}},
    {"shop/pay/__init__.py", {"shop/pay/card.py", "shop/cart.py"}},
    {"tests/test_util.py", {"shop/util.py"}},
};

std::vector<std::string> imports_of(const std::string& file) {
  const auto found = kImports.find(file);
  return found == kImports.end() ? std::vector<std::string>{} : found->second;
}

PythonIndexRecord record() {
  PythonIndexRecord r{"setup", {}};
  for (const char* file :
       {"shop/cart.py", "shop/checkout.py", "shop/report.py", "shop/pay/__init__.py",
        "shop/pay/card.py", "shop/util.py", "tests/test_util.py"}) {
    r.files[file] = {std::string("bytes of ") + file, std::string("surface of ") + file};
  }
  return r;
}

TEST(PythonFilesToIndex, TheChangedFilesAndWhatTheirSurfaceReaches) {
  struct Case {
    const char* what;
    std::vector<std::string> body_edits;
    std::vector<std::string> surface_edits;
    Files chosen;
  };
  const std::vector<Case> cases = {
      {"nothing changed", {}, {}, {}},
      {"a body edit", {"shop/cart.py"}, {}, {"shop/cart.py"}},
      {"a surface edit reaches importers of importers",
       {},
       {"shop/cart.py"},
       {"shop/cart.py", "shop/checkout.py", "shop/report.py", "shop/pay/__init__.py"}},
      {"a surface edit of a leaf", {}, {"shop/report.py"}, {"shop/report.py"}},
      {"edits in two places",
       {"shop/util.py"},
       {"shop/checkout.py"},
       {"shop/checkout.py", "shop/report.py", "shop/util.py"}},
  };
  for (const Case& c : cases) {
    PythonIndexRecord current = record();
    for (const std::string& file : c.body_edits) current.files[file].content += " edited";
    for (const std::string& file : c.surface_edits) {
      current.files[file].content += " edited";
      current.files[file].surface += " edited";
    }
    EXPECT_EQ(python_files_to_index(record(), current, imports_of), c.chosen) << c.what;
  }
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
    EXPECT_EQ(python_files_to_index(record(), current, imports_of), std::nullopt);
  }
}

}  // namespace
}  // namespace dravik::foreman
