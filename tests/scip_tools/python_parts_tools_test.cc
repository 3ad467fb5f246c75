// scip-python run in parts on the real indexer: the combined index names
// every symbol as one process over the whole tree does, also where a file
// of one part uses what another part defines, and where a file imports a
// module of another part relatively (through its stand-in). A later run
// that takes the kept index of every group whose inputs did not change
// writes what a run that indexes every group writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "dravik/base/hash.h"
#include "dravik/base/process.h"
#include "dravik/declbase/capture.h"
#include "dravik/foreman/scip/python_group_index.h"
#include "dravik/foreman/scip/python_imports.h"
#include "dravik/foreman/scip/python_increment.h"
#include "dravik/foreman/scip/python_parts.h"
#include "dravik/foreman/scip/python_surface.h"
#include "dravik/foreman/scip/python_tree.h"
#include "dravik/git/git.h"
#include "scip.pb.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

// The documents and external symbols of the index at `path`, as the
// indexer encoded them.
std::vector<std::string> contents(const fs::path& path) {
  scip::Index index;
  EXPECT_TRUE(index.ParseFromString(testkit::read_file(path)));
  std::vector<std::string> out;
  for (const auto& doc : index.documents()) out.push_back(doc.SerializeAsString());
  for (const auto& symbol : index.external_symbols()) out.push_back(symbol.SerializeAsString());
  return out;
}

// Every occurrence of the index at `path` as "<document> <line>:<start> <symbol>".
std::set<std::string> occurrences(const fs::path& path) {
  scip::Index index;
  EXPECT_TRUE(index.ParseFromString(testkit::read_file(path)));
  std::set<std::string> out;
  for (const auto& doc : index.documents()) {
    for (const auto& occ : doc.occurrences()) {
      out.insert(doc.relative_path() + " " + std::to_string(occ.range(0)) + ":" +
                 std::to_string(occ.range(1)) + " " + occ.symbol());
    }
  }
  return out;
}

TEST(PythonScipParts, CombinedPartsNameSymbolsAsOneProcessDoes) {
  testkit::ScratchDir dir;
  const fs::path repo = dir / "repo";
  testkit::make_git_repo(
      repo, {{"pyproject.toml", "[project]\nname = \"shop\"\nversion = \"1.0\"\n"},
             {"shop/__init__.py", ""},
             {"shop/cart.py",
              "class Cart:\n    def total(self):\n        return 1\n\n\n"
              "def empty_cart():\n    return Cart()\n"},
             {"shop/checkout.py",
              "from shop.cart import Cart, empty_cart\n\n\n"
              "def pay(cart: Cart):\n    return cart.total() + empty_cart().total()\n"},
             {"shop/refund.py",
              "from .checkout import pay\nfrom shop.cart import empty_cart\n\n\n"
              "def refund():\n    return pay(empty_cart())\n"}});
  fs::create_directories(dir / "scratch");
  const declbase::SourceManifest manifest = declbase::capture_sources(repo, dir / "scratch");
  const PythonScipTree tree = build_python_scip_tree(repo, manifest, dir / "scratch");
  const std::vector<std::string> files = python_files_of_tree(tree.root);
  ASSERT_EQ(files, (std::vector<std::string>{"shop/__init__.py", "shop/cart.py", "shop/checkout.py",
                                             "shop/refund.py"}));
  const std::set<std::string> known(files.begin(), files.end());
  // A file a group: refund.py finds checkout.py, which it imports
  // relatively, as a stand-in, as every group finds every other file.
  const std::vector<std::vector<std::string>> groups = {
      {"shop/__init__.py"}, {"shop/cart.py"}, {"shop/checkout.py"}, {"shop/refund.py"}};
  syntax::ParserPool pool;
  const StandInOf stand_in_of = [&](const std::string& file) {
    return python_stand_in(pool, testkit::read_file(tree.root / file));
  };
  const std::map<std::string, std::string> env = {{"GIT_DIR", git::git_dir(repo).string()}};

  // A group's signature over the tree as it is now.
  auto plan = [&] {
    PythonIndexRecord record{"setup", {}};
    std::map<std::string, std::string> texts;
    for (const std::string& file : files) {
      texts[file] = testkit::read_file(tree.root / file);
      record.files[file] = {sha256_hex(texts[file]), sha256_hex(stand_in_of(file))};
    }
    PythonGroupsPlan made{groups, {}, 2};
    for (const auto& group : groups) {
      made.signatures.push_back(python_group_signature(record, group, [&](const std::string& file) {
        std::vector<std::string> targets;
        for (const PythonImport& import : python_imports(file, texts.at(file), known, {})) {
          targets.insert(targets.end(), import.targets.begin(), import.targets.end());
        }
        return targets;
      }));
    }
    return made;
  };
  auto index = [&](const std::map<std::string, std::string>* kept, const std::string& name) {
    fs::remove_all(tree.root.parent_path() / "scip-python-parts");
    const auto outcome =
        index_python_groups(tree.root, manifest, plan(), {"scip-python", "index"}, env, stand_in_of,
                            kept, dir / name, dir / (name + ".scip"));
    EXPECT_TRUE(outcome);
    return outcome.value_or(PythonGroupsOutcome{});
  };
  const PythonGroupsOutcome first = index(nullptr, "parts");
  EXPECT_EQ(first.indexed, 4u);
  process::RunOptions options;
  options.cwd = tree.root;
  options.env = {{"GIT_DIR", git::git_dir(repo).string()}};
  const auto single =
      process::run({"scip-python", "index", "--output", (dir / "single.scip").string()}, options);
  ASSERT_EQ(single.exit_code, 0) << single.stdout_data << single.stderr_data;

  const std::set<std::string> combined = occurrences(dir / "parts.scip");
  EXPECT_EQ(combined, occurrences(dir / "single.scip"));
  // checkout.py uses Cart.total of another part; refund.py names pay through
  // its relative import.
  EXPECT_THAT(combined, ::testing::Contains("shop/checkout.py 4:16 scip-python python shop 1.0 "
                                            "`shop.cart`/Cart#total()."));
  EXPECT_THAT(combined, ::testing::Contains("shop/cart.py 1:8 scip-python python shop 1.0 "
                                            "`shop.cart`/Cart#total()."));
  EXPECT_THAT(combined, ::testing::Contains("shop/refund.py 5:11 scip-python python shop 1.0 "
                                            "`shop.checkout`/pay()."));

  // A body edit: refund.py's group alone; an edit checkout's stand-in
  // shows: the groups that read it too (refund.py imports it).
  struct Edit {
    const char* file;
    const char* from;
    const char* to;
    std::size_t indexed;
  };
  std::map<std::string, std::string> kept = first.packed;
  int step = 0;
  for (const Edit& edit :
       {Edit{"shop/refund.py", "return pay", "x = 1\n    return pay", 1},
        Edit{"shop/checkout.py", "(cart: Cart)", "(cart: Cart, n: int = 0)", 2}}) {
    std::string text = testkit::read_file(tree.root / edit.file);
    text.replace(text.find(edit.from), std::string_view(edit.from).size(), edit.to);
    fs::remove(tree.root / edit.file);
    testkit::write_file(tree.root / edit.file, text);
    const std::string name = "step" + std::to_string(++step);
    const PythonGroupsOutcome updated = index(&kept, name);
    EXPECT_EQ(updated.indexed, edit.indexed) << edit.file;
    index(nullptr, name + "-fresh");
    EXPECT_EQ(contents(dir / (name + ".scip")), contents(dir / (name + "-fresh.scip")))
        << edit.file;
    kept = updated.packed;
  }
}

}  // namespace
}  // namespace dravik::foreman
