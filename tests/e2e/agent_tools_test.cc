// The ten agent tools on snapshots that `dravik index` published with the
// real indexers: two TypeScript repositories (a library with an interface
// and its implementation, and an application that depends on it) and a
// Python one, indexed once for the whole suite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>

#include "dravik/config/config.h"
#include "dravik/registry/registry.h"
#include "scratch.h"
#include "tool_suite.h"

namespace {

namespace fs = std::filesystem;
using dravik::Json;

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

// A function declared inside another.
const char* kNested = R"(export function outer(): number {
  function inner(): number {
    return 1;
  }
  return inner();
}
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

// A JavaScript package (no SCIP) with its built copies: a bundle in dist/,
// a compiled file that names its source map, a minified one; its tests
// define a name of it again.
const char* kView = R"(function View(name) {
  this.name = name;
}

View.prototype.render = function render(options) {
  return options;
};

module.exports = View;
)";

const char* kBundle = R"(/*! lib v1.0.0 | MIT */
function buildURL(url) {
  return url;
}
function View(name) {
  this.name = name;
}
View.prototype.render = function render(options) {
  return options;
};
)";

const std::vector<std::pair<std::string, std::string>> kJavaScriptPackage = {
    {"package.json", R"({"name": "web", "version": "1.0.0", "main": "lib/view.js"})"},
    {"lib/view.js", kView},
    {"lib/utils.js", "exports.compileTrust = function (val) {\n  return val;\n};\n"},
    {"lib/buildURL.js", "export default function buildURL(url) {\n  return url;\n}\n"},
    {"test/buildURL.test.js", "function buildURL(url) {\n  return url;\n}\n"},
    {"dist/bundle.js", kBundle},
    {"vendor/compiled.js",
     "function buildURL(url) {\n  return url;\n}\n//# sourceMappingURL=compiled.js.map\n"},
    {"static/app.min.js", "function buildURL(n){return n}\n"}};

const char* kTsConfig =
    R"({"compilerOptions": {"target": "es2020", "module": "commonjs", "strict": true}, "include": ["src"]})";

class AgentToolsTest : public dravik::testkit::ToolSuite {
 protected:
  static void SetUpTestSuite() {
    make_scratch();
    const fs::path& root = dir_->path();
    dravik::testkit::make_git_repo(
        root / "lib",
        {{"package.json", R"({"name": "lib", "version": "1.0.0", "main": "src/index.ts"})"},
         {"tsconfig.json", kTsConfig},
         {"src/index.ts", kShapes},
         {"src/checks.ts", kChecks},
         {"src/summary.ts", kSummary},
         {"src/pick.ts", kPick},
         {"src/nested.ts", kNested},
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
    dravik::testkit::make_git_repo(root / "web", kJavaScriptPackage);
    // Files whose names hold a line break and a tab.
    dravik::testkit::make_git_repo(root / "odd", {{"notes/line\nbreak.txt", "odd_token = 1\n"},
                                                  {"notes/tab\tbed.txt", "odd_token = 2\n"},
                                                  {"notes/plain.txt", "odd_token = 3\n"}});
    for (const char* name : {"lib", "app", "py", "cc", "web", "odd"}) index(root / name);
  }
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

// The outline's entries as "name [first, last]", nested ones indented.
std::vector<std::string> outline(const Json& entries, const std::string& indent = "") {
  std::vector<std::string> out;
  for (const Json& entry : entries) {
    out.push_back(indent + entry["name"].get<std::string>() + " " + entry["lines"].dump());
    if (entry.contains("children")) {
      for (std::string& child : outline(entry["children"], indent + "  ")) {
        out.push_back(std::move(child));
      }
    }
  }
  return out;
}

TEST_F(AgentToolsTest, DocumentSymbolsOutlineNestedDeclarations) {
  Json shapes = call("documentSymbols", {{"repo", "lib"}, {"path", "src/index.ts"}});
  EXPECT_EQ(shapes["source"], "syntax+scip");
  EXPECT_EQ(outline(shapes["symbols"]),
            (std::vector<std::string>{"Shape [1,3]", "  area [2,2]", "Square [5,10]",
                                      "  constructor [6,6]", "  area [7,9]", "totalArea [12,18]"}))
      << shapes.dump();
  EXPECT_EQ(shapes["symbols"][1]["kind"], "TYPE");
  EXPECT_FALSE(shapes["symbols"][0].contains("symbol"));
  // An absolute path inside the working tree names the same file; SCIP
  // symbols only when asked.
  Json absolute = call("documentSymbols", {{"repo", "lib"},
                                           {"path", (dir_->path() / "lib/src/index.ts").string()},
                                           {"scip_symbols", true}});
  EXPECT_EQ(absolute["symbols"][1]["symbol"],
            "scip-typescript npm lib 1.0.0 src/`index.ts`/Square#");

  // A function inside a function, which SCIP keeps local (so the syntax
  // baseline tells it); a page that starts inside a declaration names its
  // parent.
  Json nested = call("documentSymbols", {{"repo", "lib"}, {"path", "src/nested.ts"}});
  EXPECT_EQ(outline(nested["symbols"]), (std::vector<std::string>{"outer [1,6]", "  inner [2,4]"}));
  Json second = call("documentSymbols",
                     {{"repo", "lib"}, {"path", "src/nested.ts"}, {"offset", 1}, {"limit", 1}});
  EXPECT_EQ(second["symbols"],
            Json::parse(R"([{"name": "inner", "kind": "FUNCTION", "lines": [2, 4],
                             "line": 2, "endLine": 4, "source": "syntax", "parent": "outer"}])"));
  EXPECT_EQ(second["total"], 2);
  EXPECT_EQ(second["truncated"], false);

  Json syntax = call("documentSymbols", {{"repo", "lib"}, {"path", "scripts/build.py"}});
  EXPECT_EQ(syntax["source"], "syntax");
  EXPECT_EQ(outline(syntax["symbols"]), (std::vector<std::string>{"build [1,2]"}));
}

TEST_F(AgentToolsTest, DefinitionsAndReferences) {
  Json square = call("goToDefinition", {{"repo", "lib"}, {"symbol", "Square"}});
  EXPECT_EQ(places(square["definitions"]), (Places{{"src/index.ts", 5}}));
  EXPECT_EQ(square["definitions"][0]["extent"]["endLine"], 10);
  EXPECT_EQ(square["definitions"][0]["code"], "export class Square implements Shape {");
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

  // Two methods named area: the interface's, which totalArea calls, first.
  Json ambiguous = call("goToDefinition", {{"repo", "lib"}, {"symbol", "area"}});
  EXPECT_EQ(ambiguous["qualifiedName"], "src.index.ts.Shape.area");
  EXPECT_EQ(places(ambiguous["definitions"]), (Places{{"src/index.ts", 2}}));
  EXPECT_EQ(places(ambiguous["otherMatches"]), (Places{{"src/index.ts", 7}}));
  EXPECT_EQ(ambiguous["otherMatches"][0]["code"], "area(): number {");
  EXPECT_EQ(ambiguous["totalMatches"], 2);

  Json refs = call("findReferences", {{"repo", "app"}, {"symbol", "totalArea"}});
  EXPECT_EQ(places(refs["references"]), (Places{{"src/main.ts", 1}, {"src/main.ts", 5}}));
  EXPECT_EQ(refs["truncated"], false);
  EXPECT_EQ(refs["total"], 2);
  Json cut = call("findReferences", {{"repo", "app"}, {"symbol", "totalArea"}, {"limit", 1}});
  EXPECT_EQ(places(cut["references"]), (Places{{"src/main.ts", 1}}));
  EXPECT_EQ(cut["total"], 2);
  EXPECT_EQ(cut["truncated"], true);
  Json rest =
      call("findReferences",
           {{"repo", "app"}, {"symbol", "totalArea"}, {"limit", 1}, {"offset", cut["nextOffset"]}});
  EXPECT_EQ(places(rest["references"]), (Places{{"src/main.ts", 5}}));
  EXPECT_EQ(rest["nextOffset"], nullptr);
  // Each place with its line of code and the definition it lies in.
  Json with_definition = call("findReferences", {{"repo", "py"}, {"symbol", "helper"}});
  EXPECT_EQ(places(with_definition["references"]),
            (Places{{"zoo/animals.py", 11}, {"zoo/animals.py", 16}}));
  EXPECT_EQ(with_definition["references"][0]["isDefinition"], true);
  EXPECT_EQ(with_definition["references"][0]["code"], "def helper() -> int:");
  EXPECT_EQ(with_definition["references"][1]["code"], "helper()");
  EXPECT_EQ(with_definition["references"][1]["enclosing"], "main");

  // A file changed since the snapshot gives the snapshot's lines (its
  // commit holds them), never the working tree's, and the answer says so.
  dravik::testkit::write_file(dir_->path() / "py/zoo/animals.py",
                              std::string("# new\n") + kAnimals);
  Json changed = call("findReferences", {{"repo", "py"}, {"symbol", "helper"}});
  EXPECT_EQ(changed["references"][1]["code"], "helper()") << changed.dump();
  EXPECT_EQ(changed["references"][1]["enclosing"], "main");
  EXPECT_EQ(changed["codeNote"],
            "the code lines of 1 file that changed since the snapshot was taken are the "
            "snapshot's, not the working tree's — indexRepo reads them again");
  dravik::testkit::write_file(dir_->path() / "py/zoo/animals.py", kAnimals);
}

// Functions that CommonJS and prototype code assigns to members are those
// members, named by the object path.
TEST_F(AgentToolsTest, AssignedFunctionsAreMembersOfTheirObjectPath) {
  Json render = call("goToDefinition", {{"repo", "web"}, {"symbol", "View.render"}});
  EXPECT_EQ(render["qualifiedName"], "View.render") << render.dump();
  EXPECT_EQ(places(render["definitions"]), (Places{{"lib/view.js", 5}}));
  Json trust = call("goToDefinition", {{"repo", "web"}, {"symbol", "compileTrust"}});
  EXPECT_EQ(trust["qualifiedName"], "exports.compileTrust");
  EXPECT_EQ(places(trust["definitions"]), (Places{{"lib/utils.js", 1}}));
}

// Built copies answer after the sources and after the tests: a bundle in
// dist/ beside lib/, a file that names its source map, a minified file.
TEST_F(AgentToolsTest, BuiltOutputAnswersAfterSourceAndTests) {
  Json url = call("goToDefinition", {{"repo", "web"}, {"symbol", "buildURL"}});
  EXPECT_EQ(places(url["definitions"]), (Places{{"lib/buildURL.js", 1}})) << url.dump();
  EXPECT_EQ(places(url["otherMatches"]), (Places{{"test/buildURL.test.js", 1},
                                                 {"dist/bundle.js", 2},
                                                 {"vendor/compiled.js", 1},
                                                 {"static/app.min.js", 1}}));
  Json render = call("goToDefinition", {{"repo", "web"}, {"symbol", "View.render"}});
  EXPECT_EQ(places(render["otherMatches"]), (Places{{"dist/bundle.js", 8}}));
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
  const Json& caller = helper_calls["incoming"][0];
  EXPECT_EQ(caller["path"], "zoo/animals.py");
  EXPECT_EQ(caller["code"], "def main() -> str:");
  EXPECT_EQ(caller["sites"],
            Json::parse(R"json([{"line": 16, "character": 4, "code": "helper()"}])json"));
  EXPECT_EQ(helper_calls["incomingTotal"], 1);
  EXPECT_EQ(helper_calls["outgoing"], Json::array());

  Json total = call("callHierarchy", {{"repo", "lib"}, {"symbol", "totalArea"}});
  EXPECT_EQ(names(total["outgoing"]), (Names{"src.index.ts.Shape.area"}));
  Json deep =
      call("callHierarchy",
           {{"repo", "app"}, {"symbol", "report"}, {"direction", "outgoing"}, {"depth", 5}});
  EXPECT_EQ(deep["depth"], 5);
  // `new Square()` calls the class, which stands with its constructor.
  EXPECT_EQ(names(deep["outgoing"]), (Names{"src.index.ts.Square", "src.index.ts.totalArea"}));
}

// A constant that holds a function is called like one; an import is no call.
TEST_F(AgentToolsTest, CallsOfFunctionConstantsAndNoImportCallers) {
  Json describe =
      call("callHierarchy",
           {{"repo", "lib"}, {"symbol", "describe"}, {"direction", "outgoing"}, {"depth", 2}});
  EXPECT_EQ(names(describe["outgoing"]),
            (Names{"src.checks.ts.isObject", "src.checks.ts.toRawType"}));
  EXPECT_EQ(describe["outgoing"][1]["line"], 4);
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
  // Code at the top of a module still calls, named by its file.
  Json feed =
      call("callHierarchy", {{"repo", "py"}, {"symbol", "feed"}, {"direction", "incoming"}});
  ASSERT_EQ(feed["incoming"].size(), 1u) << feed.dump();
  EXPECT_EQ(feed["incoming"][0]["name"], "zoo/keeper.py");
  EXPECT_EQ(feed["incoming"][0]["path"], "zoo/keeper.py");
  EXPECT_EQ(feed["incoming"][0]["sites"][0]["line"], 11);
}

TEST_F(AgentToolsTest, SupertypesAndSubtypesFromScipRelationships) {
  Json square = call("typeHierarchy", {{"repo", "lib"}, {"symbol", "Square"}});
  EXPECT_EQ(names(square["supertypes"]), (Names{"src.index.ts.Shape"}));
  EXPECT_EQ(square["supertypes"][0]["line"], 1);
  EXPECT_EQ(square["supertypes"][0]["code"], "export interface Shape {");
  Json shape =
      call("typeHierarchy", {{"repo", "lib"}, {"symbol", "Shape"}, {"direction", "subtypes"}});
  EXPECT_EQ(names(shape["subtypes"]), (Names{"src.index.ts.Square"}));
  EXPECT_FALSE(shape.contains("supertypes"));
  Json dog = call("typeHierarchy", {{"repo", "py"}, {"symbol", "Dog.speak"}});
  EXPECT_EQ(names(dog["supertypes"]), (Names{"zoo.animals.Animal.speak"}));
  Json animal = call("typeHierarchy", {{"repo", "py"}, {"symbol", "Animal"}});
  EXPECT_EQ(names(animal["subtypes"]), (Names{"zoo.animals.Dog"}));
  for (const Json* listed : {&square, &shape, &dog, &animal}) {
    EXPECT_FALSE(listed->contains("note")) << listed->dump();
  }
}

// Asked about a symbol of a kind it does not relate, a hierarchy answer that
// lists nothing says why and which tool answers instead; one that lists
// something says nothing of it; nor does one whose snapshot records no type
// relationships at all say more than that.
TEST_F(AgentToolsTest, HierarchiesOfAKindTheyDoNotRelateSayWhyTheyListNothing) {
  const std::string function =
      "a function has no type hierarchy — callHierarchy gives its callers and callees";
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {"typeHierarchy", "py", "helper", function},
      {"typeHierarchy", "lib", "totalArea", function},
      {"typeHierarchy", "lib", "LIMIT",
       "a variable, constant or field has no type hierarchy — findReferences gives its uses"},
      {"typeHierarchy", "py", "Dog.speak", ""},
      {"typeHierarchy", "app", "Square",
       "this snapshot records no type relationships — its SCIP indexer wrote none"},
      {"callHierarchy", "lib", "LIMIT",
       "a variable, constant or field is called only when it holds a function, and the index "
       "records no call of this one — findReferences gives its uses"},
      {"callHierarchy", "py", "zoo.keeper",
       "callHierarchy relates functions, methods and classes, not a module or package — "
       "findReferences gives its uses"},
      {"callHierarchy", "lib", "isObject", ""},
      {"callHierarchy", "py", "main", ""},
  };
  for (const auto& [tool, repo, symbol, note] : cases) {
    const Json answer = call(tool, {{"repo", repo}, {"symbol", symbol}});
    EXPECT_EQ(answer.value("note", ""), note) << tool << " " << answer.dump();
  }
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
  // Syntax outlines answer where SCIP does not.
  Json cc = call("getIndexStatus", {{"repo", "cc"}});
  EXPECT_EQ(cc["outlines"], true);
  EXPECT_EQ(cc["tools"]["goToDefinition"], "syntax");
  EXPECT_EQ(cc["tools"]["findReferences"], nullptr);
  EXPECT_EQ(status["tools"]["findReferences"], "scip");
  // Without arguments: every repository, a page at a time.
  Json listing = call("getIndexStatus", Json::object());
  std::vector<std::string> slugs;
  for (const Json& row : listing["repositories"]) slugs.push_back(row["repo"]);
  std::sort(slugs.begin(), slugs.end());
  EXPECT_EQ(slugs, (std::vector<std::string>{"app", "cc", "lib", "odd", "py", "web"}));
  EXPECT_EQ(listing["repositories"][0]["freshness"], "fresh");
  EXPECT_EQ(listing["repositories"][0]["semantic"]["available"], false);
  Json page = call("getIndexStatus", {{"limit", 3}});
  EXPECT_EQ(page["repositories"].size(), 3u);
  EXPECT_EQ(page["total"], 6);
  EXPECT_EQ(page["nextOffset"], 3);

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
  EXPECT_EQ(nobody["note"],
            "no package of the indexed repositories depends on 'app' — the uses within its own "
            "repository are findReferences' answer");
}

// zoekt keeps no name for a file whose path holds a control character: the
// hit still names its file.
TEST_F(AgentToolsTest, SearchHitsNameFilesWithLineBreaksAndTabs) {
  Json answer = call("searchCode", {{"query", "odd_token"}, {"repo", "odd"}});
  std::vector<std::string> paths;
  for (const Json& hit : answer["hits"]) paths.push_back(hit["path"]);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"notes/line\nbreak.txt", "notes/plain.txt",
                                             "notes/tab\tbed.txt"}))
      << answer.dump();
}

// Text hits of another commit than the live snapshot's are left out, and
// the answer says why rather than ask for a narrower query.
TEST_F(AgentToolsTest, TextHitsOfAnotherCommitAreLeftOutAndSaidSo) {
  const fs::path pointer = dravik::config::index_dir("app", dir_->path() / "data") / "current";
  const std::string live = dravik::testkit::read_file(pointer);
  dravik::testkit::write_file(pointer, "index-" + std::string(40, 'e') + "-1.db");
  Json answer = call("searchCode", {{"query", "totalArea"}, {"repo", "app"}});
  dravik::testkit::write_file(pointer, live);
  EXPECT_EQ(answer["hits"], Json::array());
  EXPECT_EQ(answer["truncated"], false);
  EXPECT_FALSE(answer.contains("note")) << answer.dump();
  EXPECT_NE(answer.value("warning", "").find("app: the text index holds commit"), std::string::npos)
      << answer.dump();

  // A repository whose runs published a snapshot but could not build a
  // text index says so too.
  const std::string commit(40, 'f');
  {
    dravik::registry::Registry registry(dir_->path() / "data/registry.db");
    registry.upsert("unsearchable", (dir_->path() / "nowhere").string(), "python", commit,
                    dravik::registry::RunStatus::degraded);
  }
  const fs::path unsearchable = dravik::config::index_dir("unsearchable", dir_->path() / "data");
  fs::create_directories(unsearchable);
  dravik::testkit::write_file(unsearchable / "current", "index-" + commit + "-1.db");
  Json none = call("searchCode", {{"query", "totalArea"}, {"repo", "unsearchable"}});
  EXPECT_EQ(none["hits"], Json::array());
  EXPECT_EQ(none.value("warning", ""),
            "unsearchable has no text index — its last index run could not build one "
            "(getIndexStatus tells why); indexRepo builds it again");
  fs::remove_all(unsearchable);
  dravik::registry::Registry(dir_->path() / "data/registry.db").forget("unsearchable");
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
      // Lines past any file's, up to what JSON integers reach.
      {"goToDefinition",
       {{"repo", "lib"}, {"path", "src/index.ts"}, {"line", 2147483647}},
       "src/index.ts has no line 2147483647 — lines count from 1"},
      {"findReferences",
       {{"repo", "lib"}, {"path", "src/index.ts"}, {"line", 2147483648LL}},
       "src/index.ts has no line 2147483648 — lines count from 1"},
      {"callHierarchy",
       {{"repo", "lib"}, {"path", "src/index.ts"}, {"line", 9223372036854775807LL}},
       "src/index.ts has no line 9223372036854775807 — lines count from 1"},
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

// A position is read only from a file the snapshot holds, and only from a
// regular file: git's own files, untracked files, FIFOs and huge sparse
// files are refused at once, as documentSymbols refuses them.
TEST_F(AgentToolsTest, PositionsAreReadOnlyFromRegularFilesOfTheSnapshot) {
  const fs::path repo = dir_->path() / "py";
  dravik::testkit::write_file(repo / "untracked_secret.txt", "secret_password = Dog\n");
  ASSERT_EQ(::mkfifo((repo / "hh_fifo.py").c_str(), 0600), 0);
  const auto make_sparse = [](const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{4} << 30), 0);
    ::close(fd);
  };
  make_sparse(repo / "sparse.py");
  for (const std::string path :
       {".git/config", "untracked_secret.txt", "hh_fifo.py", "sparse.py"}) {
    const std::string refusal = "'" + path + "' is not in the snapshot of 'py'";
    Json outline = call("documentSymbols", {{"repo", "py"}, {"path", path}});
    EXPECT_EQ(outline.value("error", "").rfind(refusal, 0), 0u) << outline.dump();
    for (const char* tool :
         {"goToDefinition", "findReferences", "callHierarchy", "typeHierarchy"}) {
      Json answer = call(tool, {{"repo", "py"}, {"path", path}, {"line", 1}, {"character", 20}});
      EXPECT_EQ(answer.value("error", ""), outline.value("error", "")) << tool << " " << path;
      answer = call(tool, {{"repo", "py"}, {"symbol", "url"}, {"path", path}, {"line", 1}});
      EXPECT_EQ(answer.value("error", ""), outline.value("error", "")) << tool << " " << path;
    }
  }
  // A tracked file that became a FIFO or a huge sparse file since indexing
  // is never waited on nor read: a position is read in the snapshot's file
  // (empty here), from its commit.
  const fs::path tracked = repo / "zoo/__init__.py";
  fs::remove(tracked);
  ASSERT_EQ(::mkfifo(tracked.c_str(), 0600), 0);
  Json fifo = call("goToDefinition", {{"repo", "py"}, {"path", "zoo/__init__.py"}, {"line", 2}});
  EXPECT_EQ(fifo.value("error", ""),
            "zoo/__init__.py has no line 2 — lines count from 1 (the snapshot's file; the working "
            "tree's changed since)");
  fs::remove(tracked);
  make_sparse(tracked);
  Json sparse = call("goToDefinition", {{"repo", "py"}, {"path", "zoo/__init__.py"}, {"line", 3}});
  EXPECT_EQ(sparse.value("error", ""),
            "zoo/__init__.py has no line 3 — lines count from 1 (the snapshot's file; the working "
            "tree's changed since)");
  fs::remove(tracked);
  dravik::testkit::write_file(tracked, "");
  for (const char* name : {"untracked_secret.txt", "hh_fifo.py", "sparse.py"})
    fs::remove(repo / name);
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
