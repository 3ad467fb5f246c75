// scip-python run in parts on the real indexer: the combined index names
// every symbol as one process over the whole tree does, also where a file
// of one part uses what another part defines, and where a file imports a
// module of another part relatively (through its stand-in).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "dravik/base/process.h"
#include "dravik/declbase/capture.h"
#include "dravik/foreman/scip/python_parts.h"
#include "dravik/foreman/scip/python_relative_imports.h"
#include "dravik/foreman/scip/python_surface.h"
#include "dravik/foreman/scip/python_tree.h"
#include "dravik/git/git.h"
#include "scip.pb.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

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

  ASSERT_TRUE(run_python_scip_parts(tree.root, manifest, groups, 2, {"scip-python", "index"}, env,
                                    dir / "parts.scip", stand_in_of));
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
}

}  // namespace
}  // namespace dravik::foreman
