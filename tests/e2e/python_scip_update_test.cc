// `dravik index` after a commit with the real indexer: a small tree is
// indexed in one process, and so again whole after any change to a Python
// file (one file indexed apart from the others may get other names); a
// commit that changes no Python file takes the kept index and runs no
// indexer. Each time the converted tables hold, row for row, what a first
// run over the same tree gives.
#include <gtest/gtest.h>

#include <sstream>

#include "dravik/base/process.h"
#include "dravik/base/sqlite.h"
#include "dravik/base/text.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using dravik::testkit::read_file;
using dravik::testkit::write_file;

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

// The program `name` on PATH.
fs::path on_path(const std::string& name) {
  std::istringstream dirs(std::getenv("PATH"));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (fs::exists(fs::path(dir) / name)) return fs::path(dir) / name;
  }
  ADD_FAILURE() << name << " is not on PATH";
  return name;
}

// Every row of the converted tables of the live snapshot under `home`, ids
// replaced by the paths and symbols they stand for, in one order.
std::vector<std::string> converted_rows(const fs::path& home) {
  const fs::path snapshots = home / "scip/local/shop/main";
  auto db = dravik::sqlite::Database::open_readonly(
      snapshots / dravik::text::strip(read_file(snapshots / "current")), true);
  std::vector<std::string> rows;
  for (const char* sql : {
           "SELECT 'document', language, relative_path, position_encoding, text FROM documents",
           "SELECT 'chunk', d.relative_path, c.chunk_index, c.start_line, c.end_line, "
           "hex(c.occurrences) FROM chunks c JOIN documents d ON d.id = c.document_id",
           "SELECT 'symbol', symbol, display_name, kind, documentation, hex(signature), "
           "enclosing_symbol, hex(relationships) FROM global_symbols",
           "SELECT 'mention', d.relative_path, c.chunk_index, g.symbol, m.role FROM mentions m "
           "JOIN chunks c ON c.id = m.chunk_id JOIN documents d ON d.id = c.document_id "
           "JOIN global_symbols g ON g.id = m.symbol_id",
           "SELECT 'extent', d.relative_path, g.symbol, e.start_line, e.start_char, e.end_line, "
           "e.end_char FROM defn_enclosing_ranges e JOIN documents d ON d.id = e.document_id "
           "JOIN global_symbols g ON g.id = e.symbol_id",
       }) {
    auto stmt = db.prepare(sql);
    while (stmt.step()) {
      std::string row;
      for (int i = 0; i < stmt.column_count(); ++i) {
        row += (stmt.column_is_null(i) ? "NULL" : stmt.column_text(i)) + "|";
      }
      rows.push_back(row);
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(PythonScipUpdate, IndexesWhatAChangeCanAffectAndGivesTheRowsOfAFullRun) {
  dravik::testkit::ScratchDir dir;
  const fs::path repo = dir / "shop";
  dravik::testkit::make_git_repo(repo, kShop);
  // A scip-python that logs the files each process is told to include.
  const fs::path log = dir / "includes.log";
  dravik::testkit::write_program(
      dir / "bin", "scip-python",
      "[ \"$1\" = --version ] || python3 -c 'import json; "
      "print(\" \".join(json.load(open(\"pyrightconfig.json\"))[\"include\"]))' >> '" +
          log.string() + "'\nexec '" + on_path("scip-python").string() + "' \"$@\"\n");
  const dravik::process::EnvOverlay path = {
      {"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")}};
  auto index = [&](const fs::path& home) {
    dravik::process::EnvOverlay env = path;
    env["DRAVIK_HOME"] = home.string();
    dravik::process::RunOptions options;
    options.env = env;
    const auto run =
        dravik::process::run({DRAVIK_BIN, "index", "--no-semantic", repo.string()}, options);
    EXPECT_EQ(run.exit_code, 0) << run.stderr_data;
    EXPECT_EQ(run.stderr_data.find("warning"), std::string::npos) << run.stderr_data;
  };
  auto includes = [&] {
    if (!fs::exists(log)) return std::string();
    std::string logged = read_file(log);
    fs::remove(log);
    return logged;
  };

  index(dir / "data");
  EXPECT_EQ(includes(), ".\n") << "a small tree is indexed in one process";

  struct Step {
    const char* what;
    const char* file;
    const char* from;
    const char* to;
    std::string indexed;
  };
  const std::vector<Step> steps = {
      {"a body edit", "shop/pay.py", "    return cart.total()",
       "    n = 1\n    return n + cart.total()", ".\n"},
      {"a signature edit", "shop/cart.py",
       "def total(self) -> int:", "def total(self, extra: int = 0) -> int:", ".\n"},
      {"a file other than Python", "README.md", "", "The shop.\n", ""},
      {"a configuration change", "pyproject.toml", "version = \"1.0\"",
       "version = \"1.0\"\n\n[tool.pyright]\npythonVersion = \"3.11\"", ".\n"},
  };
  for (const Step& step : steps) {
    std::string text = fs::exists(repo / step.file) ? read_file(repo / step.file) : "";
    const std::size_t at = text.find(step.from);
    ASSERT_NE(at, std::string::npos) << step.what;
    write_file(repo / step.file, text.replace(at, std::string_view(step.from).size(), step.to));
    dravik::testkit::commit_all(repo, step.what);

    index(dir / "data");
    EXPECT_EQ(includes(), step.indexed) << step.what;
    const fs::path fresh = dir / (std::string("fresh-") + std::to_string(&step - steps.data()));
    index(fresh);
    includes();
    EXPECT_EQ(converted_rows(dir / "data"), converted_rows(fresh)) << step.what;
  }
}

}  // namespace
