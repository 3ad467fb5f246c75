// Python repositories that `dravik index` enriches with the real scip-python:
// a src-layout package whose tests import it while the same package is also
// installed in the Python environment the indexer sees, and a project whose
// pyright settings dravik cannot read.
#include <gtest/gtest.h>

#include <set>

#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_server.h"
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
  }
  static void TearDownTestSuite() {
    delete index_output_;
    delete narrow_output_;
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
  dravik::testkit::ScopedEnv home_{"DRAVIK_HOME", (dir_->path() / "data").string()};
  std::shared_ptr<dravik::server::ToolServer> tools_ =
      std::make_shared<dravik::server::ToolServer>(dir_->path() / "data", DRAVIK_BIN);
};

std::vector<std::pair<std::string, int>> places(const Json& list) {
  std::vector<std::pair<std::string, int>> out;
  for (const Json& place : list) out.emplace_back(place["path"], place["line"]);
  return out;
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

}  // namespace
