// The ten agent tools on snapshots that `dravik index` published with the
// real indexers: two TypeScript repositories (a library with an interface
// and its implementation, and an application that depends on it) and a
// Python one, indexed once for the whole suite.
#include "dravik/server/agent_tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dravik/base/process.h"
#include "dravik/server/tool_server.h"
#include "free_port.h"
#include "scoped_env.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using dravik::Json;
using dravik::server::ToolServer;

const char* kShapes = R"(export interface Shape {
  area(): number;
}

export class Square implements Shape {
  constructor(private side: number) {}
  area(): number {
    return this.side * this.side;
  }
}

export function totalArea(shapes: Shape[]): number {
  let sum = 0;
  for (const s of shapes) {
    sum += s.area();
  }
  return sum;
}
)";

const char* kReport = R"(import { Square, totalArea } from "lib";

export function report(): string {
  const shapes = [new Square(2), new Square(3)];
  return "total " + totalArea(shapes);
}
)";

const char* kAnimals = R"(class Animal:
    def speak(self) -> str:
        return "..."


class Dog(Animal):
    def speak(self) -> str:
        return "woof"


def helper() -> int:
    return 1


def main() -> str:
    helper()
    return Dog().speak()
)";

// Functions held by constants, beside a constant that is no function.
const char* kChecks = R"(export const isObject = (val: unknown): val is Record<string, unknown> =>
  val !== null && typeof val === "object";

export const toRawType = function (value: unknown): string {
  return Object.prototype.toString.call(value).slice(8, -1);
};

export const LIMIT = 3;

export function describe(target: unknown): string {
  if (!isObject(target)) return "plain " + LIMIT;
  return toRawType(target);
}
)";

const char* kSummary = R"(import { describe } from "./checks";

export function summary(values: unknown[]): string {
  return values.map((v) => describe(v)).join(", ");
}
)";

// Imports over several lines, a call from a function and one from the
// module's own code.
const char* kKeeper = R"(from zoo.animals import (
    Dog,
)


def feed() -> str:
    return Dog().speak()


if __name__ == "__main__":
    feed()
)";

const char* kPick = R"(export function pick(a: string): string;
export function pick(a: number): number;
export function pick(a: any): any {
  return a;
}
)";

// A class declared ahead in three headers and defined in a fourth.
const std::vector<std::pair<std::string, std::string>> kForwardDeclared = {
    {"db/builder.h", "namespace leveldb {\nclass VersionSet;\n}\n"},
    {"db/db_impl.h", "namespace leveldb {\nclass VersionSet;\n}\n"},
    {"db/table_cache.h", "namespace leveldb {\nclass VersionSet;\n}\n"},
    {"db/version_set.h",
     "namespace leveldb {\nclass VersionSet {\n public:\n  int Recover(bool* save);\n};\n}\n"},
    {"db/version_set.cc",
     "#include \"db/version_set.h\"\nnamespace leveldb {\nint VersionSet::Recover(bool* save) {\n"
     "  return 0;\n}\n}\n"}};

const char* kTsConfig =
    R"({"compilerOptions": {"target": "es2020", "module": "commonjs", "strict": true}, "include": ["src"]})";

class AgentToolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new dravik::testkit::ScratchDir();
    zoekt_port_ = std::to_string(dravik::testkit::free_port());
    const fs::path& root = dir_->path();
    dravik::testkit::make_git_repo(
        root / "lib",
        {{"package.json", R"({"name": "lib", "version": "1.0.0", "main": "src/index.ts"})"},
         {"tsconfig.json", kTsConfig},
         {"src/index.ts", kShapes},
         {"src/checks.ts", kChecks},
         {"src/summary.ts", kSummary},
         {"src/pick.ts", kPick},
         {"scripts/build.py", "def build():\n    return 0\n"}});
    dravik::testkit::make_git_repo(
        root / "app", {{"package.json",
                        R"({"name": "app", "version": "1.0.0", "dependencies": {"lib": "1.0.0"}})"},
                       {"tsconfig.json", kTsConfig},
                       {"src/main.ts", kReport},
                       {".gitignore", "node_modules\n"}});
    fs::create_directories(root / "app/node_modules");
    fs::create_directory_symlink(root / "lib", root / "app/node_modules/lib");
    dravik::testkit::make_git_repo(
        root / "py",
        {{"zoo/__init__.py", ""}, {"zoo/animals.py", kAnimals}, {"zoo/keeper.py", kKeeper}});
    dravik::testkit::make_git_repo(root / "cc", kForwardDeclared);
    for (const char* name : {"lib", "app", "py", "cc"}) index(root / name);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static dravik::process::ProcessResult index(const fs::path& repo) {
    dravik::process::RunOptions options;
    options.env = {{"DRAVIK_HOME", (dir_->path() / "data").string()}};
    auto run = dravik::process::run({DRAVIK_BIN, "index", "--no-semantic", repo.string()}, options);
    EXPECT_EQ(run.exit_code, 0) << run.stderr_data;
    return run;
  }

  Json call(const std::string& name, const Json& arguments) {
    const dravik::server::AgentTool* tool = dravik::server::find_agent_tool(name);
    EXPECT_NE(tool, nullptr) << name;
    auto bound = dravik::server::ToolArguments::bind(tool->descriptor, arguments);
    return dravik::server::run_agent_tool(*tools_, *tool, bound);
  }

  static inline dravik::testkit::ScratchDir* dir_ = nullptr;
  // A port of the suite's own, so a server another program left on the
  // default port is never the one asked.
  static inline std::string zoekt_port_;
  dravik::testkit::ScopedEnv home_{"DRAVIK_HOME", (dir_->path() / "data").string()};
  dravik::testkit::ScopedEnv port_{"DRAVIK_ZOEKT_PORT", zoekt_port_};
  std::shared_ptr<ToolServer> tools_ =
      std::make_shared<ToolServer>(dir_->path() / "data", DRAVIK_BIN);
};

// The (path, line) pairs of a list of places.
std::vector<std::pair<std::string, int>> places(const Json& list) {
  std::vector<std::pair<std::string, int>> out;
  for (const Json& place : list) out.emplace_back(place["path"], place["line"]);
  return out;
}

std::vector<std::string> names(const Json& nodes) {
  std::vector<std::string> out;
  for (const Json& node : nodes)
    out.push_back(node["qualifiedName"].is_null() ? "" : node["qualifiedName"]);
  return out;
}

using Places = std::vector<std::pair<std::string, int>>;
using Names = std::vector<std::string>;

TEST_F(AgentToolsTest, DocumentSymbolsFromScipAndFromTheSyntaxBaseline) {
  Json scip = call("documentSymbols", {{"repo", "lib"}, {"path", "src/index.ts"}});
  EXPECT_EQ(scip["source"], "scip");
  std::map<std::string, Json> by_name;
  for (const Json& symbol : scip["symbols"]) by_name[symbol["qualifiedName"]] = symbol;
  ASSERT_TRUE(by_name.contains("src.index.ts.totalArea")) << scip.dump();
  EXPECT_EQ(by_name["src.index.ts.totalArea"]["line"], 12);
  EXPECT_EQ(by_name["src.index.ts.totalArea"]["extent"]["endLine"], 18);
  EXPECT_EQ(by_name["src.index.ts.Square"]["kind"], "TYPE");
  // An absolute path inside the working tree names the same file.
  Json absolute = call("documentSymbols",
                       {{"repo", "lib"}, {"path", (dir_->path() / "lib/src/index.ts").string()}});
  EXPECT_EQ(absolute["symbols"], scip["symbols"]);

  Json syntax = call("documentSymbols", {{"repo", "lib"}, {"path", "scripts/build.py"}});
  EXPECT_EQ(syntax["source"], "syntax");
  ASSERT_EQ(syntax["symbols"].size(), 1u) << syntax.dump();
  EXPECT_EQ(syntax["symbols"][0]["name"], "build");
  EXPECT_EQ(syntax["symbols"][0]["line"], 1);
}

TEST_F(AgentToolsTest, DefinitionsAndReferences) {
  Json square = call("goToDefinition", {{"repo", "lib"}, {"symbol", "Square"}});
  EXPECT_EQ(places(square["definitions"]), (Places{{"src/index.ts", 5}}));
  EXPECT_EQ(square["definitions"][0]["extent"]["endLine"], 10);
  // A Python function, and a name only the syntax baseline knows.
  Json helper = call("goToDefinition", {{"repo", "py"}, {"symbol", "helper"}});
  EXPECT_EQ(places(helper["definitions"]), (Places{{"zoo/animals.py", 11}}));
  Json build = call("goToDefinition", {{"repo", "lib"}, {"symbol", "build"}});
  EXPECT_EQ(build["source"], "syntax");
  EXPECT_EQ(places(build["definitions"]), (Places{{"scripts/build.py", 1}}));
  // Defined in the library, used by the application.
  Json outside = call("goToDefinition", {{"repo", "app"}, {"symbol", "totalArea"}});
  EXPECT_EQ(outside["definitions"], Json::array());
  EXPECT_TRUE(outside.contains("note"));

  // The definition with a body comes first, declarations without one after
  // it: forward declarations (syntax), overload signatures (SCIP).
  Json version_set = call("goToDefinition", {{"repo", "cc"}, {"symbol", "VersionSet"}});
  EXPECT_EQ(version_set["source"], "syntax");
  EXPECT_EQ(places(version_set["definitions"]), (Places{{"db/version_set.h", 2},
                                                        {"db/builder.h", 2},
                                                        {"db/db_impl.h", 2},
                                                        {"db/table_cache.h", 2}}));
  Json recover = call("goToDefinition", {{"repo", "cc"}, {"symbol", "Recover"}});
  EXPECT_EQ(places(recover["definitions"]),
            (Places{{"db/version_set.cc", 3}, {"db/version_set.h", 4}}));
  Json pick = call("goToDefinition", {{"repo", "lib"}, {"symbol", "pick"}});
  EXPECT_EQ(pick["source"], "scip");
  EXPECT_EQ(places(pick["definitions"]),
            (Places{{"src/pick.ts", 3}, {"src/pick.ts", 1}, {"src/pick.ts", 2}}));

  Json ambiguous = call("goToDefinition", {{"repo", "lib"}, {"symbol", "area"}});
  EXPECT_EQ(ambiguous["error"], "'area' is ambiguous (2 matches)");
  EXPECT_EQ(ambiguous["candidates"].size(), 2u);

  Json refs = call("findReferences", {{"repo", "app"}, {"symbol", "totalArea"}});
  EXPECT_EQ(places(refs["references"]), (Places{{"src/main.ts", 1}, {"src/main.ts", 5}}));
  EXPECT_EQ(refs["truncated"], false);
  Json cut = call("findReferences", {{"repo", "app"}, {"symbol", "totalArea"}, {"limit", 1}});
  EXPECT_EQ(cut["count"], 1);
  EXPECT_EQ(cut["truncated"], true);
  Json with_definition = call("findReferences", {{"repo", "py"}, {"symbol", "helper"}});
  EXPECT_EQ(places(with_definition["references"]),
            (Places{{"zoo/animals.py", 11}, {"zoo/animals.py", 16}}));
  EXPECT_EQ(with_definition["references"][0]["isDefinition"], true);
}

TEST_F(AgentToolsTest, CallersAndCallees) {
  Json main_calls =
      call("callHierarchy", {{"repo", "py"}, {"symbol", "main"}, {"direction", "outgoing"}});
  // Dog(...) instantiates, that is calls, the class.
  EXPECT_EQ(names(main_calls["outgoing"]),
            (Names{"zoo.animals.helper", "zoo.animals.Dog", "zoo.animals.Dog.speak"}));
  EXPECT_FALSE(main_calls.contains("incoming"));
  Json helper_calls = call("callHierarchy", {{"repo", "py"}, {"symbol", "helper"}});
  EXPECT_EQ(names(helper_calls["incoming"]), (Names{"zoo.animals.main"}));
  EXPECT_EQ(places(helper_calls["incoming"][0]["sites"]), (Places{{"zoo/animals.py", 16}}));
  EXPECT_EQ(helper_calls["outgoing"], Json::array());

  Json total = call("callHierarchy", {{"repo", "lib"}, {"symbol", "totalArea"}});
  EXPECT_EQ(names(total["outgoing"]), (Names{"src.index.ts.Shape.area"}));
  // A depth beyond the cap is cut to it, and the answer says so.
  Json deep =
      call("callHierarchy",
           {{"repo", "app"}, {"symbol", "report"}, {"direction", "outgoing"}, {"depth", 9}});
  EXPECT_EQ(deep["depth"], 5);
  EXPECT_EQ(deep["truncated"], true);
  EXPECT_EQ(names(deep["outgoing"]),
            (Names{"src.index.ts.Square.<constructor>", "src.index.ts.totalArea"}));
}

// A constant that holds a function is called like one; an import is no call.
TEST_F(AgentToolsTest, CallsOfFunctionConstantsAndNoImportCallers) {
  Json describe =
      call("callHierarchy",
           {{"repo", "lib"}, {"symbol", "describe"}, {"direction", "outgoing"}, {"depth", 2}});
  EXPECT_EQ(names(describe["outgoing"]),
            (Names{"src.checks.ts.isObject", "src.checks.ts.toRawType"}));
  EXPECT_EQ(describe["outgoing"][1]["location"]["line"], 4);
  EXPECT_EQ(names(describe["outgoing"][1]["outgoing"]),
            (Names{"lib.lib.es5.d.ts.Object.toString", "lib.lib.es5.d.ts.CallableFunction.call",
                   "lib.lib.es5.d.ts.String.slice"}));
  Json raw = call("callHierarchy", {{"repo", "lib"}, {"symbol", "toRawType"}});
  EXPECT_EQ(names(raw["incoming"]), (Names{"src.checks.ts.describe"}));
  Json imported =
      call("callHierarchy", {{"repo", "lib"}, {"symbol", "describe"}, {"direction", "incoming"}});
  EXPECT_EQ(names(imported["incoming"]), (Names{"src.summary.ts.summary"}));

  Json dog = call("callHierarchy", {{"repo", "py"}, {"symbol", "Dog"}, {"direction", "incoming"}});
  EXPECT_EQ(names(dog["incoming"]), (Names{"zoo.animals.main", "zoo.keeper.feed"}));
  // Code at the top of a module still calls.
  Json feed =
      call("callHierarchy", {{"repo", "py"}, {"symbol", "feed"}, {"direction", "incoming"}});
  ASSERT_EQ(feed["incoming"].size(), 1u) << feed.dump();
  EXPECT_EQ(feed["incoming"][0]["symbol"], nullptr);
  EXPECT_EQ(places(feed["incoming"][0]["sites"]), (Places{{"zoo/keeper.py", 11}}));
}

TEST_F(AgentToolsTest, SupertypesAndSubtypesFromScipRelationships) {
  Json square = call("typeHierarchy", {{"repo", "lib"}, {"symbol", "Square"}});
  EXPECT_EQ(names(square["supertypes"]), (Names{"src.index.ts.Shape"}));
  EXPECT_EQ(square["supertypes"][0]["location"]["line"], 1);
  Json shape =
      call("typeHierarchy", {{"repo", "lib"}, {"symbol", "Shape"}, {"direction", "subtypes"}});
  EXPECT_EQ(names(shape["subtypes"]), (Names{"src.index.ts.Square"}));
  EXPECT_FALSE(shape.contains("supertypes"));
  Json dog = call("typeHierarchy", {{"repo", "py"}, {"symbol", "Dog.speak"}});
  EXPECT_EQ(names(dog["supertypes"]), (Names{"zoo.animals.Animal.speak"}));
  Json animal = call("typeHierarchy", {{"repo", "py"}, {"symbol", "Animal"}});
  EXPECT_EQ(names(animal["subtypes"]), (Names{"zoo.animals.Dog"}));
}

TEST_F(AgentToolsTest, IndexStatusSearchAndBlastRadius) {
  Json status = call("getIndexStatus", {{"repo", "lib"}});
  EXPECT_EQ(status["indexed"], true);
  EXPECT_EQ(status["types"], true);
  EXPECT_EQ(status["freshness"], "fresh");
  EXPECT_EQ(status["indexing"], nullptr);
  Json by_path = call("getIndexStatus", {{"repo_path", (dir_->path() / "py").string()}});
  EXPECT_EQ(by_path["repo"], "py");
  Json unregistered = call("getIndexStatus", {{"repo_path", dir_->path().string()}});
  EXPECT_EQ(unregistered["indexed"], false);

  Json found = call("searchCode", {{"query", "totalArea"}, {"repo", "app"}});
  EXPECT_EQ(places(found["hits"]), (Places{{"src/main.ts", 1}, {"src/main.ts", 5}}));
  Json everywhere = call("searchCode", {{"query", "totalArea"}, {"limit", 1}});
  EXPECT_EQ(everywhere["hits"].size(), 1u);
  EXPECT_EQ(everywhere["truncated"], true);

  // The application depends on the library's package; its file uses it.
  for (const Json& arguments :
       {Json{{"symbol_or_package", "lib"}}, Json{{"symbol_or_package", "npm lib"}},
        Json{{"symbol_or_package", "totalArea"}, {"repo", "lib"}}}) {
    Json blast = call("blastRadius", arguments);
    ASSERT_EQ(blast["repositories"].size(), 1u) << blast.dump();
    EXPECT_EQ(blast["repositories"][0]["repo"], "app");
    EXPECT_EQ(blast["repositories"][0]["files"], Json{"src/main.ts"});
    EXPECT_EQ(blast["targets"][0]["repo"], "lib");
  }
  Json nobody = call("blastRadius", {{"symbol_or_package", "app"}});
  EXPECT_EQ(nobody["repositories"], Json::array());
}

TEST_F(AgentToolsTest, BadInputIsAnErrorValue) {
  const std::string outside = (dir_->path() / "app/src/main.ts").string();
  struct Case {
    std::string tool;
    Json arguments;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"documentSymbols", {{"repo", "nope"}, {"path", "a.ts"}}, "no such repo: 'nope'"},
      {"documentSymbols", {{"repo", "lib"}, {"path", "../app/src/main.ts"}}, "invalid path"},
      {"documentSymbols", {{"repo", "lib"}, {"path", outside}}, "invalid path"},
      {"documentSymbols",
       {{"repo", "lib"}, {"path", "missing.ts"}},
       "'missing.ts' is not in the snapshot"},
      {"goToDefinition", {{"repo", "lib"}, {"symbol", "nothingLikeThis"}}, "no symbol named"},
      {"goToDefinition", {{"repo", "lib"}, {"symbol", "  "}}, "symbol must not be empty"},
      {"findReferences",
       {{"repo", "lib"}, {"symbol", "Square"}, {"limit", 0}},
       "limit must be at least 1"},
      {"callHierarchy",
       {{"repo", "lib"}, {"symbol", "Square"}, {"direction", "up"}},
       "direction must be one of"},
      {"typeHierarchy",
       {{"repo", "lib"}, {"symbol", "Square"}, {"depth", -1}},
       "depth must be at least 1"},
      {"getIndexStatus", Json::object(), "give repo"},
      {"searchCode", {{"query", "x"}, {"repo", "nope"}}, "no such repo: 'nope'"},
      {"blastRadius", {{"symbol_or_package", "no-such-package"}}, "no package 'no-such-package'"},
      {"indexRepo", {{"repo_path", (dir_->path() / "nowhere").string()}}, ""},
  };
  for (const Case& c : cases) {
    Json answer = call(c.tool, c.arguments);
    ASSERT_TRUE(answer.contains("error")) << c.tool << " " << c.arguments << " -> " << answer;
    EXPECT_EQ(answer["error"].get<std::string>().rfind(c.error_start, 0), 0u)
        << c.tool << " " << c.arguments << " -> " << answer;
  }
}

TEST_F(AgentToolsTest, IndexRepoStartsABackgroundRunThatGetIndexStatusFollows) {
  Json started = call("indexRepo", {{"repo_path", (dir_->path() / "py").string()}});
  ASSERT_EQ(started["alreadyRunning"], false) << started.dump();
  EXPECT_EQ(started["slug"], "py");
  Json status;
  for (int i = 0; i < 600; ++i) {
    status = call("getIndexStatus", {{"repo", "py"}});
    if (status["indexing"].is_null()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status["indexing"], nullptr) << status.dump();
  EXPECT_EQ(status["indexed"], true);
}

}  // namespace
