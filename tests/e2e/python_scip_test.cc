// Python repositories that `dravik index` enriches with the real scip-python:
// a src-layout package whose tests import it while the same package is also
// installed in the Python environment the indexer sees, a project whose
// pyright settings dravik cannot read, and a src-layout shop (a package that
// star-imports its modules, a package with a stub, an overloaded method,
// classes instantiated in functions and at the top of a module, `__all__`
// lists)
// indexed twice: with an empty virtual environment first on PATH and with
// one that pip installed the shop into; and a project named only by its
// setup.cfg.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/foreman/scip/indexer_confinement.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_server.h"
#include "opened_while.h"
#include "scoped_env.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using dravik::Json;

const char* kHelpers = R"(def registered(func):
    return func


@registered
def greet(name: str) -> str:
    return "hello " + name


class Greeter:
    def hello(self) -> str:
        return greet("you")
)";

const char* kTests = R"(from ownpkg.helpers import Greeter, greet


class LoudGreeter(Greeter):
    pass


def test_greet() -> None:
    assert greet("ada") == "hello ada"
    assert greet("bob") == "hello bob"
)";

// The shop. pip builds its wheel with the in-tree backend below, so that
// installing it needs no download.
const std::vector<std::pair<std::string, std::string>> kShop = {
    {"pyproject.toml",
     "[build-system]\nrequires = []\nbuild-backend = \"wheel_backend\"\n"
     "backend-path = [\"build_backend\"]\n\n"
     "[project]\nname = \"shop\"\nversion = \"0.1\"\n\n"
     "[tool.pyright]\ninclude = [\"src\"]\n"},
    {"build_backend/wheel_backend.py",
     R"(import base64, hashlib, os, zipfile


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    info = "shop-0.1.dist-info"
    files = {}
    for folder, _, names in os.walk(os.path.join("src", "shop")):
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                files[os.path.relpath(os.path.join(folder, name), "src")] = f.read()
    files[info + "/METADATA"] = b"Metadata-Version: 2.1\nName: shop\nVersion: 0.1\n"
    files[info + "/WHEEL"] = b"Wheel-Version: 1.0\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    record = []
    for path, data in files.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
        record.append(f"{path},sha256={digest.decode()},{len(data)}")
    files[info + "/RECORD"] = ("\n".join(record + [info + "/RECORD,,"]) + "\n").encode()
    wheel = "shop-0.1-py3-none-any.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel), "w") as archive:
        for path, data in files.items():
            archive.writestr(path, data)
    return wheel
)"},
    {"src/shop/__init__.py",
     "from .cart import *\nfrom .pricing import *\n\n"
     "__all__ = [\"Cart\", \"Discount\", \"Price\", \"total\"]\n"},
    {"src/shop/money/__init__.py",
     "from .rounding import round_price\n\n__all__ = [\"round_price\"]\n"},
    {"src/shop/money/__init__.pyi", R"(from typing import overload

@overload
def round_price(value: int) -> int: ...
@overload
def round_price(value: float) -> float: ...
)"},
    {"src/shop/money/rounding.py", "def round_price(value):\n    return round(value, 2)\n"},
    {"src/shop/cart.py", R"(import typing

__all__ = ["Cart", "total"]


def total(items):
    return sum(items)


class Cart:
    def __init__(self):
        self.items = []

    @typing.overload
    def add(
        self, item: int
    ) -> int: ...

    @typing.overload
    def add(self, item: str) -> str: ...

    def add(self, item):
        self.items.append(item)
        return total(self.items)
)"},
    {"src/shop/pricing.py", R"(from .cart import Cart, total

__all__ = ["Discount", "Price"]


class Discount:
    pass


class Price:
    def discounted(self):
        return Discount()

    def of(self, cart: Cart):
        return total(cart.items)


DEFAULT = Price()
)"},
    {"tests/test_cart.py", R"(import shop
from shop.cart import total


def test_total():
    assert total([1, 2]) == 3
    assert shop.total([3]) == 3
    assert shop.Price().discounted()
    assert shop.Cart().add(1)


def test_money():
    from shop.money import round_price

    assert round_price(1.234) == 1.23
)"}};

std::string run_ok(const std::vector<std::string>& argv,
                   const dravik::process::EnvOverlay& env = {}) {
  dravik::process::RunOptions options;
  options.env = env;
  auto run = dravik::process::run(argv, options);
  EXPECT_EQ(run.exit_code, 0) << argv[0] << ": " << run.stdout_data << run.stderr_data;
  return run.stdout_data + run.stderr_data;
}

class PythonScipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new dravik::testkit::ScratchDir();
    const fs::path& root = dir_->path();
    // The repository's own package, indexed only in part by its settings.
    dravik::testkit::make_git_repo(
        root / "own", {{"pyproject.toml",
                        "[project]\nname = \"ownpkg\"\nversion = \"1.0\"\n\n"
                        "[tool.pyright]\ninclude = [\"src/ownpkg\"]\npythonVersion = \"3.11\"\n"},
                       {"src/ownpkg/__init__.py", "from .helpers import greet\n"},
                       {"src/ownpkg/helpers.py", kHelpers},
                       {"tests/test_helpers.py", kTests},
                       {".github/check.py", "from ownpkg import greet\n\ngreet('ci')\n"}});
    // The same package installed in a throw-away environment: a copy in its
    // site-packages with the metadata that pip and importlib read.
    const fs::path venv = root / "venv";
    run_ok({"python3", "-m", "venv", venv.string()});
    const fs::path site =
        dravik::text::strip(run_ok({(venv / "bin/python").string(), "-c",
                                    "import sysconfig; print(sysconfig.get_paths()['purelib'])"}));
    dravik::testkit::write_file(site / "ownpkg/__init__.py", "from .helpers import greet\n");
    dravik::testkit::write_file(site / "ownpkg/helpers.py", kHelpers);
    dravik::testkit::write_file(site / "ownpkg-1.0.dist-info/METADATA",
                                "Metadata-Version: 2.1\nName: ownpkg\nVersion: 1.0\n");
    dravik::testkit::write_file(
        site / "ownpkg-1.0.dist-info/RECORD",
        "ownpkg/__init__.py,,\nownpkg/helpers.py,,\nownpkg-1.0.dist-info/METADATA,,\n");
    index_output_ = new std::string(
        index(root / "own", {{"PATH", (venv / "bin").string() + ":" + std::getenv("PATH")}}));

    // Settings that only pyright itself reads (a trailing comma).
    dravik::testkit::make_git_repo(root / "narrow",
                                   {{"pyrightconfig.json", "{\n  \"include\": [\"pkg\"],\n}\n"},
                                    {"pkg/__init__.py", ""},
                                    {"pkg/a.py", "def f():\n    return 1\n"},
                                    {"tests/test_a.py", "from pkg.a import f\n\nf()\n"}});
    narrow_output_ = new std::string(index(root / "narrow"));

    // A src-layout project named only by its setup.cfg, which scip-python
    // does not read.
    dravik::testkit::make_git_repo(
        root / "legacy-app",
        {{"setup.cfg",
          "[metadata]\nname = legacy\nversion = 2.1\n\n[options]\npackage_dir =\n"
          "    = src\n"},
         {"src/legacy/__init__.py", "def run():\n    return 1\n"},
         {"tests/test_run.py", "from legacy import run\n\nrun()\n"}});
    index(root / "legacy-app");

    // The shop, once with nothing installed and once installed by pip.
    dravik::testkit::make_git_repo(root / "shop-fresh", kShop);
    dravik::testkit::make_git_repo(root / "shop-installed", kShop);
    for (const char* env : {"empty-venv", "shop-venv"}) {
      run_ok({"python3", "-m", "venv", (root / env).string()});
    }
    run_ok({(root / "shop-venv/bin/pip").string(), "install", "--quiet", "--no-deps", "--no-index",
            (root / "shop-installed").string()});
    ASSERT_TRUE(fs::exists(root / "shop-venv/bin/python"));
    shop_outputs_ = new std::map<std::string, std::string>();
    for (const auto& [slug, env] :
         {std::pair{"shop-fresh", "empty-venv"}, std::pair{"shop-installed", "shop-venv"}}) {
      (*shop_outputs_)[slug] =
          index(root / slug, {{"PATH", (root / env / "bin").string() + ":" + std::getenv("PATH")}});
    }
  }
  static void TearDownTestSuite() {
    delete index_output_;
    delete narrow_output_;
    delete shop_outputs_;
    delete dir_;
    dir_ = nullptr;
  }

  static std::string index(const fs::path& repo, dravik::process::EnvOverlay env = {}) {
    env["DRAVIK_HOME"] = (dir_->path() / "data").string();
    return run_ok({DRAVIK_BIN, "index", "--no-semantic", repo.string()}, env);
  }

  Json call(const std::string& name, const Json& arguments) {
    const dravik::server::AgentTool* tool = dravik::server::find_agent_tool(name);
    auto bound = dravik::server::ToolArguments::bind(tool->descriptor, arguments);
    return dravik::server::run_agent_tool(*tools_, *tool, bound);
  }

  static inline dravik::testkit::ScratchDir* dir_ = nullptr;
  static inline std::string* index_output_ = nullptr;
  static inline std::string* narrow_output_ = nullptr;
  static inline std::map<std::string, std::string>* shop_outputs_ = nullptr;
  dravik::testkit::ScopedEnv home_{"DRAVIK_HOME", (dir_->path() / "data").string()};
  std::shared_ptr<dravik::server::ToolServer> tools_ =
      std::make_shared<dravik::server::ToolServer>(dir_->path() / "data", DRAVIK_BIN);
};

std::vector<std::pair<std::string, int>> places(const Json& list) {
  std::vector<std::pair<std::string, int>> out;
  for (const Json& place : list) out.emplace_back(place["path"], place["line"]);
  return out;
}

// A module outside the repository that the project's settings add to the
// search path is not read, by the kernel's confinement and by the guard
// inside node alike; the standard library still resolves.
TEST_F(PythonScipTest, AModuleOutsideTheRepositoryIsNotRead) {
  const fs::path outside = dir_->path() / "secrets";
  dravik::testkit::write_file(outside / "secretmod.py", "password_key_AAA = 'x'\n");
  for (const std::string mode : {"kernel", "guard"}) {
    const std::string slug = "leak-" + mode;
    dravik::testkit::make_git_repo(
        dir_->path() / slug,
        {{"pyrightconfig.json", R"({"extraPaths": [")" + outside.string() + R"("]})"},
         {"pkg/__init__.py", ""},
         {"pkg/a.py",
          "import json\nfrom secretmod import password_key_AAA\n\nleaked = password_key_AAA\n"
          "out = json.dumps(1)\n"}});
    dravik::process::EnvOverlay env;
    if (mode == "guard") env[dravik::foreman::GUARD_ONLY_VARIABLE] = "1";

    EXPECT_FALSE(dravik::testkit::opened_while(outside, [&] { index(dir_->path() / slug, env); }))
        << mode << ": a file outside the repository was opened";

    const Json symbols = call("documentSymbols", {{"repo", slug}, {"path", "pkg/a.py"}});
    EXPECT_EQ(symbols["source"], "syntax+scip") << mode << ": " << symbols.dump();
    const Json dumps = call("goToDefinition", {{"repo", slug}, {"symbol", "json.dumps"}});
    EXPECT_FALSE(dumps.contains("error")) << mode << ": " << dumps.dump();
  }
}

TEST_F(PythonScipTest, OwnPackageInstalledTooResolvesToTheRepositorysDefinition) {
  for (const char* query : {"greet", "helpers.greet"}) {
    Json definition = call("goToDefinition", {{"repo", "own"}, {"symbol", query}});
    ASSERT_FALSE(definition.contains("error")) << definition.dump();
    // The line of the name, not of its decorator.
    EXPECT_EQ(places(definition["definitions"]),
              (std::vector<std::pair<std::string, int>>{{"src/ownpkg/helpers.py", 6}}));

    // The tests' uses reach the installed copy's symbol; they count too,
    // after the definition and the uses in the code.
    Json references = call("findReferences", {{"repo", "own"}, {"symbol", query}});
    ASSERT_FALSE(references.contains("error")) << references.dump();
    EXPECT_EQ(references["symbol"], definition["symbol"]);
    EXPECT_EQ(places(references["references"]),
              (std::vector<std::pair<std::string, int>>{{"src/ownpkg/helpers.py", 6},
                                                        {".github/check.py", 1},
                                                        {".github/check.py", 3},
                                                        {"src/ownpkg/__init__.py", 1},
                                                        {"src/ownpkg/helpers.py", 12},
                                                        {"tests/test_helpers.py", 1},
                                                        {"tests/test_helpers.py", 9},
                                                        {"tests/test_helpers.py", 10}}));
  }
  // So do its callers and the subclasses in the tests.
  Json callers =
      call("callHierarchy", {{"repo", "own"}, {"symbol", "greet"}, {"direction", "incoming"}});
  std::set<std::string> names;
  for (const Json& node : callers["incoming"]) {
    names.insert(node["qualifiedName"].is_null() ? "" : node["qualifiedName"]);
  }
  EXPECT_EQ(names.size(), 3u) << callers.dump();
  EXPECT_TRUE(names.contains("tests.test_helpers.test_greet")) << callers.dump();
  Json subtypes =
      call("typeHierarchy", {{"repo", "own"}, {"symbol", "Greeter"}, {"direction", "subtypes"}});
  ASSERT_EQ(subtypes["subtypes"].size(), 1u) << subtypes.dump();
  EXPECT_EQ(subtypes["subtypes"][0]["qualifiedName"], "tests.test_helpers.LoudGreeter");
  // Every tracked Python file is in SCIP: nothing to say about coverage.
  EXPECT_FALSE(call("getIndexStatus", {{"repo", "own"}}).contains("scipCoverage"));
  EXPECT_EQ(index_output_->find("warning"), std::string::npos) << *index_output_;
}

// The project's own name and version reach the indexer: its symbols belong
// to the package, which blastRadius then answers.
TEST_F(PythonScipTest, TheProjectsNameFromSetupCfgNamesItsPackage) {
  const Json answer = call("blastRadius", {{"symbol_or_package", "legacy"}});
  EXPECT_EQ(answer["targets"],
            Json::parse(R"([{"repo": "legacy-app", "manager": "python", "name": "legacy"}])"))
      << answer.dump();
  const Json symbol = call("blastRadius", {{"symbol_or_package", "run"}, {"repo", "legacy-app"}});
  EXPECT_EQ(symbol["targets"][0]["name"], "legacy") << symbol.dump();
}

TEST_F(PythonScipTest, PartialCoverageIsReported) {
  EXPECT_NE(narrow_output_->find("warning: narrow: cannot read the project's pyright settings "
                                 "(pyrightconfig.json does not parse as a JSON object)"),
            std::string::npos)
      << *narrow_output_;
  EXPECT_EQ(call("getIndexStatus", {{"repo", "narrow"}})["scipCoverage"],
            "SCIP covers 2 of 3 Python files");
  const std::string status =
      run_ok({DRAVIK_BIN, "status", "narrow"}, {{"DRAVIK_HOME", (dir_->path() / "data").string()}});
  EXPECT_NE(status.find("\nscipCoverage: SCIP covers 2 of 3 Python files\n"), std::string::npos)
      << status;
}

using Places = std::vector<std::pair<std::string, int>>;

// The shop's tests import it from src/ whether or not it is installed, and
// the answers are the same either way: the installed copy never wins. The
// names `__all__` lists are references of what they name.
TEST_F(PythonScipTest, SrcLayoutAnswersTheSameWithAndWithoutTheInstalledCopy) {
  for (const char* slug : {"shop-fresh", "shop-installed"}) {
    Json references = call("findReferences", {{"repo", slug}, {"symbol", "total"}});
    ASSERT_FALSE(references.contains("error")) << references.dump();
    EXPECT_EQ(references["symbol"], "scip-python python shop 0.1 `shop.cart`/total().") << slug;
    EXPECT_EQ(places(references["references"]), (Places{{"src/shop/cart.py", 6},
                                                        {"src/shop/__init__.py", 4},
                                                        {"src/shop/cart.py", 3},
                                                        {"src/shop/cart.py", 24},
                                                        {"src/shop/pricing.py", 1},
                                                        {"src/shop/pricing.py", 15},
                                                        {"tests/test_cart.py", 2},
                                                        {"tests/test_cart.py", 6},
                                                        {"tests/test_cart.py", 7}}))
        << slug;
    Json cart = call("findReferences", {{"repo", slug}, {"symbol", "Cart"}});
    EXPECT_EQ(places(cart["references"]), (Places{{"src/shop/cart.py", 10},
                                                  {"src/shop/__init__.py", 4},
                                                  {"src/shop/cart.py", 3},
                                                  {"src/shop/pricing.py", 1},
                                                  {"src/shop/pricing.py", 14},
                                                  {"tests/test_cart.py", 9}}))
        << slug;
    EXPECT_EQ(call("getIndexStatus", {{"repo", slug}})["scipCoverage"], nullptr) << slug;
  }
}

// A stub declares what its module binds: the implementation answers first,
// the stub's signatures follow as declarations with their lines, and the
// uses that the indexer resolved through the stub are the implementation's.
TEST_F(PythonScipTest, AStubDeclaresWhatItsModuleBinds) {
  for (const char* slug : {"shop-fresh", "shop-installed"}) {
    Json definition =
        call("goToDefinition", {{"repo", slug}, {"symbol", "shop.money.round_price"}});
    EXPECT_EQ(places(definition["definitions"]), (Places{{"src/shop/money/rounding.py", 1},
                                                         {"src/shop/money/__init__.pyi", 4},
                                                         {"src/shop/money/__init__.pyi", 6}}))
        << slug << definition.dump();
    EXPECT_EQ(definition["definitions"][1]["code"], "def round_price(value: int) -> int: ...");
    EXPECT_FALSE(definition.contains("codeNote")) << definition.dump();
    Json references = call("findReferences", {{"repo", slug}, {"symbol", "round_price"}});
    EXPECT_EQ(places(references["references"]), (Places{{"src/shop/money/rounding.py", 1},
                                                        {"src/shop/money/__init__.pyi", 4},
                                                        {"src/shop/money/__init__.pyi", 6},
                                                        {"src/shop/money/__init__.py", 1},
                                                        {"src/shop/money/__init__.py", 3},
                                                        {"tests/test_cart.py", 13},
                                                        {"tests/test_cart.py", 15}}))
        << slug;
    Json callers = call("callHierarchy",
                        {{"repo", slug}, {"symbol", "round_price"}, {"direction", "incoming"}});
    ASSERT_EQ(callers["incoming"].size(), 1u) << callers.dump();
    EXPECT_EQ(callers["incoming"][0]["name"], "test_money");
    EXPECT_EQ(callers["incoming"][0]["path"], "tests/test_cart.py");
    ASSERT_EQ(callers["incoming"][0]["sites"].size(), 1u) << callers.dump();
    EXPECT_EQ(callers["incoming"][0]["sites"][0]["line"], 15);
  }
}

// scip-python attaches `shop.Cart` (after the star imports of
// shop/__init__.py) to `total`, and `os.path.relpath` of the build backend
// to posixpath's `join`; the rewrite moves the first to Cart, where its
// text says it belongs (the answers above), drops the second, whose name
// the repository does not define, and says so.
TEST_F(PythonScipTest, AReferenceMovesToTheSymbolItsTextNames) {
  for (const auto& [slug, output] : *shop_outputs_) {
    EXPECT_NE(output.find("note: " + slug +
                          ": 2 SCIP references pointed at a symbol other than the "
                          "name written at their place: 1 re-pointed to the symbol "
                          "of that name, 1 left out\n"),
              std::string::npos)
        << output;
  }
}

// goToDefinition answers the implementation of an overloaded method first,
// and its calls are the implementation's.
TEST_F(PythonScipTest, AnOverloadedMethodIsDefinedAtItsImplementation) {
  Json definition = call("goToDefinition", {{"repo", "shop-fresh"}, {"symbol", "Cart.add"}});
  ASSERT_FALSE(definition.contains("error")) << definition.dump();
  EXPECT_EQ(places(definition["definitions"]),
            (Places{{"src/shop/cart.py", 22}, {"src/shop/cart.py", 15}, {"src/shop/cart.py", 20}}));
  EXPECT_EQ(definition["definitions"][0]["extent"]["endLine"], 24);
  Json calls = call("callHierarchy",
                    {{"repo", "shop-fresh"}, {"symbol", "Cart.add"}, {"direction", "outgoing"}});
  EXPECT_EQ(calls["line"], 22);
  std::vector<std::string> callees;
  for (const Json& callee : calls["outgoing"]) callees.push_back(callee["name"]);
  EXPECT_EQ(callees, (std::vector<std::string>{"append", "total"}));
}

// Instantiating a class calls it; a call at the top of a module comes from
// the module's file, named by its path.
TEST_F(PythonScipTest, InstantiationIsACallAndTopLevelCallersHaveAName) {
  Json outgoing =
      call("callHierarchy",
           {{"repo", "shop-fresh"}, {"symbol", "Price.discounted"}, {"direction", "outgoing"}});
  ASSERT_EQ(outgoing["outgoing"].size(), 1u) << outgoing.dump();
  EXPECT_EQ(outgoing["outgoing"][0]["name"], "Discount");
  EXPECT_EQ(outgoing["outgoing"][0]["kind"], "TYPE");

  Json incoming = call("callHierarchy",
                       {{"repo", "shop-fresh"}, {"symbol", "Price"}, {"direction", "incoming"}});
  using Caller = std::tuple<std::string, std::string, std::string, std::vector<int>>;
  std::vector<Caller> callers;
  for (const Json& caller : incoming["incoming"]) {
    std::vector<int> lines;
    for (const Json& site : caller["sites"]) lines.push_back(site["line"]);
    callers.emplace_back(caller["name"], caller["kind"], caller["path"], lines);
  }
  EXPECT_EQ(callers,
            (std::vector<Caller>{{"src/shop/pricing.py", "NAMESPACE", "src/shop/pricing.py", {18}},
                                 {"test_total", "FUNCTION", "tests/test_cart.py", {8}}}));
}

}  // namespace
