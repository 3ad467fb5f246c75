// TypeScript repositories that `dravik index` enriches with the real
// scip-typescript on a fresh clone: a project whose tsconfig extends a
// package that is not installed, one with a setting the indexer does not
// know, and a repository whose folders hold projects of their own and files
// no project includes, interfaces that extend interfaces, configurations
// that extend bases outside the repository, and one with a name that is a
// type and a value, members that override one another, a subclass's
// constructor, an accessor pair and a function re-exported under another
// name; a fresh clone of a monorepo whose app imports a workspace package
// and its own files through a path alias, with every shape of a call.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

#include "dravik/foreman/scip/indexer_confinement.h"
#include "opened_while.h"
#include "tool_suite.h"

namespace {

namespace fs = std::filesystem;
using dravik::Json;

class TypeScriptScipTest : public dravik::testkit::ToolSuite {
 protected:
  static void SetUpTestSuite() {
    make_scratch();
    const fs::path& root = dir_->path();
    // The base configuration comes from a package that a fresh clone lacks.
    dravik::testkit::make_git_repo(
        root / "fresh",
        {{"package.json", R"({"name": "fresh", "version": "1.0.0"})"},
         {"tsconfig.json",
          "{\n  \"extends\": \"@sindresorhus/tsconfig\",\n"
          "  \"compilerOptions\": {\"outDir\": \"distribution\"},\n  \"include\": "
          "[\"source\"],\n}\n"},
         {"source/http.ts", "export function request(url: string): string {\n  return url;\n}\n"},
         {"source/index.ts", "import {request} from './http';\n\nexport const get = request;\n"}});
    fresh_output_ = index(root / "fresh").stderr_data;
    // A setting of a TypeScript newer than the indexer's makes it refuse
    // the project (and any that extends it).
    dravik::testkit::make_git_repo(
        root / "newer",
        {{"tsconfig.json", R"({"compilerOptions": {"optionOfANewerRelease": true}})"},
         {"a.ts", "export const a = 1;\n"}});
    index(root / "newer");

    // The root project leaves out a folder with a project of its own
    // (which leaves out its tests) and a script no project includes; the
    // packages are not installed.
    dravik::testkit::make_git_repo(
        root / "mono",
        {{"package.json", R"({"name": "mono", "private": true})"},
         {"tsconfig.json", R"({"compilerOptions": {"strict": true}, "include": ["packages"]})"},
         {"packages/core/shape.ts", "export interface Shape {\n  area(): number;\n}\n"},
         {"packages/core/polygon.ts",
          "import type {Shape} from './shape';\n\n"
          "export interface Named<T> {\n  name: T;\n}\n\n"
          "export interface Polygon extends Shape, Named<string> {\n  sides: number;\n}\n\n"
          "export class Square implements Polygon {\n  name = 'square';\n  sides = 4;\n"
          "  area(): number {\n    return 1;\n  }\n}\n"},
         {"packages/core/package.json", R"({"name": "@mono/core", "version": "1.0.0"})"},
         // A configuration package of the repository's own, not installed.
         {"packages/config/package.json", R"({"name": "@mono/config", "version": "1.0.0"})"},
         {"packages/config/strict.json", R"({"compilerOptions": {"strict": true}})"},
         {"types-test/tsconfig.json",
          R"({"extends": "@mono/config/strict.json", "files": ["a.ts"]})"},
         {"types-test/a.ts",
          "import type {Shape} from '../packages/core/shape';\n\nexport type Area = "
          "ReturnType<Shape['area']>;\n"},
         {"types-test/b.test.ts",
          "import type {Area} from './a';\n\nexport const zero: Area = 0;\n"},
         // Imports a package of the repository by its name.
         {"scripts/release.ts",
          "import type {Shape} from '@mono/core/shape';\n\n"
          "export function release(shape: Shape): number {\n  return shape.area();\n}\n"}});
    mono_output_ = index(root / "mono").stderr_data;

    // A function and an interface of one name; a method overridden down a
    // chain of classes, beside a sibling override.
    dravik::testkit::make_git_repo(
        root / "members",
        {{"tsconfig.json", R"({"compilerOptions": {"strict": true}})"},
         {"make.ts",
          "export interface Make {\n  made: string;\n}\n"
          "export function Make(name: string): Make {\n  return {made: name};\n}\n"
          "export const one: Make = Make('one');\n"},
         {"use.ts",
          "import {Make} from './make';\n\n"
          "export function two(): Make {\n  return Make('two');\n}\n"},
         {"subject.ts",
          "export class Subject {\n  next(v: number): void {}\n}\n"
          "export class Behavior extends Subject {\n"
          "  next(v: number): void {\n    super.next(v);\n  }\n}\n"
          "export class Replay extends Subject {\n  next(v: number): void {}\n}\n"
          "export function feed(s: Subject, b: Behavior, r: Replay) {\n"
          "  s.next(1);\n  b.next(2);\n  r.next(3);\n}\n"},
         // An accessor pair beside a plain field.
         {"box.ts",
          "export class Box {\n  private n = 0;\n  get size(): number {\n    return this.n;\n  }\n"
          "  set size(v: number) {\n    this.n = v;\n  }\n}\n"
          "export function grow(b: Box) {\n  b.size = b.size + 1;\n}\n"},
         {"shapes.ts",
          "export class Shape {\n  constructor(public sides: number) {}\n}\n"
          "export class Square extends Shape {\n  constructor() {\n    super(4);\n  }\n}\n"},
         // A function re-exported under another name, used through
         // namespace imports.
         {"lower.ts", "export function _lower(s: string): string {\n  return s;\n}\n"},
         {"checks.ts", "export {_lower as lower} from './lower';\n"},
         {"all.ts", "export * from './checks';\n"},
         {"via.ts",
          "import * as checks from './checks';\nimport * as all from './all';\n\n"
          "export const x = checks.lower('a');\nexport const y = all.lower('b');\n"}});
    index(root / "members");

    // A fresh clone of a monorepo: an app imports a workspace package by
    // its name (whose entries name build output the clone lacks) and its
    // own files through a "~/*" alias of a tsconfig whose base is not
    // installed; playground scripts outnumber the TypeScript sources.
    dravik::testkit::make_git_repo(
        root / "workspace",
        {{"package.json", R"({"name": "acme", "private": true, "workspaces": ["packages/*"]})"},
         {"packages/lib/package.json",
          R"({"name": "@acme/lib", "version": "1.0.0", "types": "./dist/index.d.ts",
              "exports": {".": {"types": "./dist/index.d.ts", "import": "./dist/index.mjs"}}})"},
         {"packages/lib/tsconfig.json",
          R"({"compilerOptions": {"strict": true, "target": "es2022", "module": "esnext",
              "moduleResolution": "bundler"}, "include": ["src"]})"},
         {"packages/lib/src/index.ts",
          "export async function fetchIt<T>(value: T): Promise<T> {\n  return value;\n}\n"
          "export class Box<T> {\n  constructor(public value: T) {}\n"
          "  open(): T {\n    return this.value;\n  }\n}\n"
          "export class Labelled extends Box<string> {\n  constructor(label: string) {\n"
          "    super(label);\n  }\n}\n"
          "export function sql(strings: TemplateStringsArray, ...values: unknown[]): string {\n"
          "  return strings.join('?') + values.length;\n}\n"},
         {"apps/web/package.json",
          R"({"name": "web", "private": true,
              "devDependencies": {"some-tool": "^1.0.0", "@acme/gamma": "workspace:*"}})"},
         {"apps/web/tsconfig.json",
          R"({"extends": "@tsconfig/not-installed",
              "compilerOptions": {"strict": true, "target": "es2022", "module": "esnext",
              "moduleResolution": "bundler", "paths": {"~/*": ["./src/*"]}},
              "include": ["src"]})"},
         {"apps/web/src/context.ts", "export function createContext() {\n  return {user: 1};\n}\n"},
         {"apps/web/src/main.ts",
          "import {fetchIt, Box, Labelled, sql} from '@acme/lib';\n"
          "import {createContext} from '~/context';\n\n"
          "export const router = {createContext};\n\n"
          "export async function main(maybe?: Box<number>) {\n"
          "  const got = await fetchIt<string>('a');\n"
          "  const box = new Box<number>(1);\n"
          "  const opened = maybe?.open();\n"
          "  const label = new Labelled('x');\n"
          "  return [sql`select ${got}`, box, opened, label, createContext()];\n}\n"
          // Imports the indexer cannot resolve: a file of the package that
          // its "exports" do not list, a JavaScript file.
          "import {innerHelp} from '@acme/lib/deep/inner';\n"
          "import {legacy} from '~/legacy.js';\n"
          "export const more = [innerHelp(), legacy()];\n"},
         {"packages/lib/src/deep/inner.ts",
          "export function innerHelp(): number {\n  return 1;\n}\n"},
         {"apps/web/src/legacy.js", "export function legacy() {\n  return 2;\n}\n"},
         // A module that is neither the tree's nor installed, which binds
         // a name the package also exports, imported over several lines
         // after code.
         {"apps/web/src/elsewhere.ts",
          "export const first = 1;\nimport {\n  innerHelp,\n} from 'not-installed-lib';\n\n"
          "export const other = innerHelp();\n"},
         // A dependency the app declares binds the name too: something else.
         {"apps/web/src/tooling.ts",
          "import {innerHelp} from 'some-tool/helpers';\n\nexport const tool = innerHelp();\n"},
         // A package of the workspace, declared as a dependency, whose
         // "exports" name build output the clone lacks, its sources elsewhere.
         {"packages/gamma/package.json",
          R"({"name": "@acme/gamma", "version": "1.0.0", "exports": {".": "./build/main.js"}})"},
         {"packages/gamma/lib/core.ts",
          "export function gammaCore(n: number): number {\n  return n;\n}\n"},
         {"apps/web/src/gamma_use.ts",
          "import {gammaCore} from '@acme/gamma';\n\nexport const g = gammaCore(1);\n"},
         // A path that names no file of the tree.
         {"apps/web/src/stale.ts",
          "import {orphan} from './gone';\n\nexport const stale = orphan();\n"},
         {"playground/a/vite.config.js", "export default {};\n"},
         {"playground/b/vite.config.js", "export default {};\n"},
         {"playground/c/vite.config.js", "export default {};\n"},
         {"playground/d/vite.config.js", "export default {};\n"}});
    index(root / "workspace");

    // Scripts outnumber the one TypeScript file: indexed as JavaScript.
    dravik::testkit::make_git_repo(root / "scripts",
                                   {{"a.js", "export const a = 1;\n"},
                                    {"b.js", "export const b = 2;\n"},
                                    {"c.js", "export const c = 3;\n"},
                                    {"typed.ts", "export const typed: number = 4;\n"}});
    index(root / "scripts");
  }
  static inline std::string fresh_output_;
  static inline std::string mono_output_;
};

TEST_F(TypeScriptScipTest, ConfigurationsTheIndexerCannotUseCostTheirSettingsOnly) {
  EXPECT_NE(fresh_output_.find("warning: fresh: tsconfig.json extends @sindresorhus/tsconfig, "
                               "which cannot be found — SCIP indexes TypeScript without those "
                               "settings"),
            std::string::npos)
      << fresh_output_;
  Json status = call("getIndexStatus", {{"repo", "fresh"}});
  EXPECT_EQ(status["scipState"], "available") << status.dump();
  // Cross-file references resolve as in the working tree.
  Json references = call("findReferences", {{"repo", "fresh"}, {"symbol", "request"}});
  ASSERT_FALSE(references.contains("error")) << references.dump();
  std::vector<std::pair<std::string, int>> places;
  for (const Json& place : references["references"])
    places.emplace_back(place["path"], place["line"]);
  EXPECT_EQ(places, (std::vector<std::pair<std::string, int>>{
                        {"source/http.ts", 1}, {"source/index.ts", 1}, {"source/index.ts", 3}}));
  // Nothing was written into the working tree.
  EXPECT_EQ(dravik::testkit::git(dir_->path() / "fresh", {"status", "--porcelain", "--ignored"}),
            "");

  EXPECT_EQ(call("documentSymbols", {{"repo", "newer"}, {"path", "a.ts"}})["source"],
            "syntax+scip");
}

TEST_F(TypeScriptScipTest, EveryFileOfEveryProjectAndOfNone) {
  for (const char* path : {"packages/core/shape.ts", "types-test/a.ts", "types-test/b.test.ts",
                           "scripts/release.ts"}) {
    Json symbols = call("documentSymbols", {{"repo", "mono"}, {"path", path}});
    EXPECT_EQ(symbols["source"], "syntax+scip") << path << ": " << symbols.dump();
  }
  // The nested project resolves its import into the root project's file,
  // and the script its import of a package by name.
  Json references = call("findReferences", {{"repo", "mono"}, {"symbol", "Shape"}});
  std::set<std::string> files;
  for (const Json& place : references["references"]) files.insert(place["path"]);
  EXPECT_EQ(files, (std::set<std::string>{"packages/core/polygon.ts", "packages/core/shape.ts",
                                          "scripts/release.ts", "types-test/a.ts"}))
      << references.dump();
  EXPECT_EQ(mono_output_.find("warning"), std::string::npos) << mono_output_;
}

// A base configuration outside the repository, by an absolute path or a
// path that climbs out, is left out with a warning: neither it nor the file
// its "files" names is opened (inotify watches their folder through the
// whole run), and the repository's own files are still indexed.
TEST_F(TypeScriptScipTest, NothingOutsideTheRepositoryIsOpened) {
  const fs::path outside = dir_->path() / "outside";
  dravik::testkit::write_file(outside / "tsconfig.base.json",
                              R"({"compilerOptions": {"strict": true}, "files": ["secret.ts"]})");
  dravik::testkit::write_file(outside / "secret.ts", "export const leaked = 1;\n");
  const fs::path repo = dir_->path() / "escape";
  dravik::testkit::make_git_repo(
      repo,
      {{"tsconfig.json", R"({"extends": "../outside/tsconfig.base.json", "include": ["src"]})"},
       {"src/a.ts", "export function kept(): number {\n  return 1;\n}\n"},
       {"lib/tsconfig.json",
        R"({"extends": ")" + (outside / "tsconfig.base").string() + R"(", "include": ["."]})"},
       {"lib/b.ts", "import {kept} from '../src/a';\n\nexport const b = kept();\n"}});

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, outside.c_str(), IN_OPEN | IN_ACCESS), 0);
  const std::string output = index(repo).stderr_data;
  char events[4096];
  const ssize_t read_bytes = read(watch, events, sizeof events);
  close(watch);
  EXPECT_LT(read_bytes, 0) << "a file outside the repository was opened";

  EXPECT_NE(output.find("warning: escape: lib/tsconfig.json extends " +
                        (outside / "tsconfig.base").string() +
                        " (and 1 more base configurations), which lies outside the repository — "
                        "SCIP indexes TypeScript without those settings"),
            std::string::npos)
      << output;
  for (const char* path : {"src/a.ts", "lib/b.ts"}) {
    Json symbols = call("documentSymbols", {{"repo", "escape"}, {"path", path}});
    EXPECT_EQ(symbols["source"], "syntax+scip") << path << ": " << symbols.dump();
  }
}

// An import of a file outside the repository by its absolute path is not
// read: the indexer runs confined, by the kernel where it offers Landlock
// and by the guard inside node elsewhere (forced here by the test hook).
TEST_F(TypeScriptScipTest, AnAbsoluteImportOutsideTheRepositoryIsNotRead) {
  const fs::path outside = dir_->path() / "secrets";
  dravik::testkit::write_file(outside / "secret.json",
                              R"({"password_key_AAA": "x", "api_token_BBB": 1})");
  for (const std::string mode : {"kernel", "guard"}) {
    const std::string slug = "leak-" + mode;
    dravik::testkit::make_git_repo(
        dir_->path() / slug,
        {{"tsconfig.json",
          R"({"compilerOptions": {"resolveJsonModule": true, "esModuleInterop": true}, )"
          R"("include": ["src"]})"},
         {"src/index.ts", "import data from '" + (outside / "secret.json").string() +
                              "';\nexport const leaked = data;\n"}});
    dravik::process::EnvOverlay env;
    if (mode == "guard") env[dravik::foreman::GUARD_ONLY_VARIABLE] = "1";

    EXPECT_FALSE(dravik::testkit::opened_while(outside, [&] { index(dir_->path() / slug, env); }))
        << mode << ": a file outside the repository was opened";

    const Json symbols = call("documentSymbols", {{"repo", slug}, {"path", "src/index.ts"}});
    EXPECT_EQ(symbols["source"], "syntax+scip") << mode << ": " << symbols.dump();
    const Json hover = call("goToDefinition", {{"repo", slug}, {"symbol", "leaked"}});
    EXPECT_EQ(hover.dump().find("password_key"), std::string::npos) << mode << ": " << hover.dump();
  }
}

// (path, line) of each entry of `places`, as the tools list them.
std::vector<std::pair<std::string, int>> lines_of(const Json& places) {
  std::vector<std::pair<std::string, int>> out;
  for (const Json& place : places) out.emplace_back(place["path"], place["line"]);
  std::sort(out.begin(), out.end());
  return out;
}

// The call sites callHierarchy lists for the symbol at a position.
std::vector<std::pair<std::string, int>> call_sites(const Json& answer) {
  std::vector<std::pair<std::string, int>> out;
  for (const Json& caller : answer["incoming"]) {
    for (const Json& site : caller["sites"]) {
      out.emplace_back(site.value("path", caller["path"].get<std::string>()), site["line"]);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

using Places = std::vector<std::pair<std::string, int>>;

// scip-typescript puts each use of a name that is both a type and a value
// on both; the place tells which one it means. An import binds both.
TEST_F(TypeScriptScipTest, ATypeAndAValueOfOneNameAreTwoSymbols) {
  const struct {
    int line, character;
    Places references;
  } cases[] = {
      {4, 16, {{"make.ts", 4}, {"make.ts", 7}, {"use.ts", 1}, {"use.ts", 4}}},  // the function
      {1,
       17,
       {{"make.ts", 1}, {"make.ts", 4}, {"make.ts", 7}, {"use.ts", 1}, {"use.ts", 3}}},  // the type
  };
  for (const auto& c : cases) {
    Json references = call(
        "findReferences",
        {{"repo", "members"}, {"path", "make.ts"}, {"line", c.line}, {"character", c.character}});
    EXPECT_EQ(lines_of(references["references"]), c.references) << references.dump();
  }
}

// Members overriding one another name one slot: each one's references are
// the family's. A call through the type of what a member overrides may run
// it; one through `super`, a sibling's type or an override's type cannot.
TEST_F(TypeScriptScipTest, AnOverrideFamilyIsOneSlotAndItsCallsAreDispatched) {
  const Places family = {{"subject.ts", 2},  {"subject.ts", 5},  {"subject.ts", 6},
                         {"subject.ts", 10}, {"subject.ts", 13}, {"subject.ts", 14},
                         {"subject.ts", 15}};
  const struct {
    int line;
    Places calls;
  } cases[] = {
      {2, {{"subject.ts", 6}, {"subject.ts", 13}}},    // Subject.next
      {5, {{"subject.ts", 13}, {"subject.ts", 14}}},   // Behavior.next
      {10, {{"subject.ts", 13}, {"subject.ts", 15}}},  // Replay.next
  };
  for (const auto& c : cases) {
    const Json at = {
        {"repo", "members"}, {"path", "subject.ts"}, {"line", c.line}, {"character", 2}};
    Json references = call("findReferences", at);
    EXPECT_EQ(lines_of(references["references"]), family) << references.dump();
    Json incoming = at;
    incoming["direction"] = "incoming";
    Json calls = call("callHierarchy", incoming);
    EXPECT_EQ(call_sites(calls), c.calls) << c.line << ": " << calls.dump();
  }
}

// A namespace import reaches a function that its module re-exports under
// another name, directly or through `export *`.
TEST_F(TypeScriptScipTest, ARenamedReExportReachedThroughANamespace) {
  const Json at = {{"repo", "members"}, {"path", "lower.ts"}, {"line", 1}, {"character", 16}};
  Json references = call("findReferences", at);
  EXPECT_EQ(
      lines_of(references["references"]),
      (Places{{"checks.ts", 1}, {"checks.ts", 1}, {"lower.ts", 1}, {"via.ts", 4}, {"via.ts", 5}}))
      << references.dump();
  Json incoming = at;
  incoming["direction"] = "incoming";
  EXPECT_EQ(call_sites(call("callHierarchy", incoming)), (Places{{"via.ts", 4}, {"via.ts", 5}}));
}

// Reading or assigning an accessor's name runs it; a plain field is read,
// not called.
TEST_F(TypeScriptScipTest, AnAccessorReadOrAssignedIsCalled) {
  for (int line : {3, 6}) {
    const Json at = {{"repo", "members"},
                     {"path", "box.ts"},
                     {"line", line},
                     {"character", 6},
                     {"direction", "incoming"}};
    Json calls = call("callHierarchy", at);
    // The indexer puts the read and the assignment on both accessors.
    EXPECT_EQ(call_sites(calls), (Places{{"box.ts", 11}, {"box.ts", 11}}))
        << line << ": " << calls.dump();
  }
  const Json field = {{"repo", "members"},
                      {"path", "box.ts"},
                      {"line", 2},
                      {"character", 10},
                      {"direction", "incoming"}};
  Json calls = call("callHierarchy", field);
  EXPECT_EQ(call_sites(calls), Places{}) << calls.dump();
}

// `super(...)` calls the constructor of the class extended.
TEST_F(TypeScriptScipTest, ASubclassConstructorCallsItsBase) {
  Json calls = call("callHierarchy", {{"repo", "members"}, {"symbol", "Shape"}});
  EXPECT_EQ(call_sites(calls), (Places{{"shapes.ts", 6}})) << calls.dump();
  EXPECT_EQ(calls["incoming"][0]["qualifiedName"], "shapes.ts.Square.<constructor>")
      << calls.dump();
}

std::vector<std::string> names(const Json& nodes) {
  std::vector<std::string> out;
  for (const Json& node : nodes) out.push_back(node["name"]);
  return out;
}

// scip-typescript relates a class to what it implements; the interfaces an
// interface extends come from its extends clause.
TEST_F(TypeScriptScipTest, InterfacesExtendingInterfacesInTheTypeHierarchy) {
  Json polygon = call("typeHierarchy", {{"repo", "mono"}, {"symbol", "Polygon"}});
  EXPECT_EQ(names(polygon["supertypes"]), (std::vector<std::string>{"Shape", "Named"}))
      << polygon.dump();
  EXPECT_EQ(names(polygon["subtypes"]), std::vector<std::string>{"Square"}) << polygon.dump();
  // A level holds the direct neighbours: Square implements Shape through Polygon.
  Json shape =
      call("typeHierarchy",
           {{"repo", "mono"}, {"symbol", "Shape"}, {"direction", "subtypes"}, {"depth", 2}});
  ASSERT_EQ(names(shape["subtypes"]), std::vector<std::string>{"Polygon"}) << shape.dump();
  EXPECT_EQ(names(shape["subtypes"][0]["subtypes"]), std::vector<std::string>{"Square"})
      << shape.dump();
}

// A fresh clone of a monorepo is indexed as TypeScript although its
// playground scripts outnumber its sources, and what it declares itself is
// never "defined outside": an import of a workspace package by its name,
// one through a tsconfig path alias and a shorthand property of an
// imported function each answer the definition first; so do the imports
// the indexer cannot resolve, followed through the tree.
TEST_F(TypeScriptScipTest, AMonorepoResolvesItsOwnPackagesAndAliases) {
  Json status = call("getIndexStatus", {{"repo", "workspace"}});
  EXPECT_EQ(status["scipState"], "available") << status.dump();
  const struct {
    int line, character;
    std::pair<std::string, int> definition;
  } cases[] = {
      {1, 8, {"packages/lib/src/index.ts", 1}},         // fetchIt from '@acme/lib'
      {1, 17, {"packages/lib/src/index.ts", 4}},        // Box
      {2, 8, {"apps/web/src/context.ts", 1}},           // createContext from '~/context'
      {4, 24, {"apps/web/src/context.ts", 1}},          // {createContext}
      {7, 20, {"packages/lib/src/index.ts", 1}},        // await fetchIt<string>(...)
      {13, 8, {"packages/lib/src/deep/inner.ts", 1}},   // innerHelp from '@acme/lib/deep/inner'
      {14, 8, {"apps/web/src/legacy.js", 1}},           // legacy from '~/legacy.js'
      {15, 21, {"packages/lib/src/deep/inner.ts", 1}},  // innerHelp()
      {15, 34, {"apps/web/src/legacy.js", 1}},          // legacy()
  };
  for (const auto& c : cases) {
    const Json answer = call("goToDefinition", {{"repo", "workspace"},
                                                {"path", "apps/web/src/main.ts"},
                                                {"line", c.line},
                                                {"character", c.character}});
    ASSERT_FALSE(answer["definitions"].empty()) << c.line << ":" << c.character << answer.dump();
    const Json& first = answer["definitions"][0];
    EXPECT_EQ(std::make_pair(first["path"].get<std::string>(), first["line"].get<int>()),
              c.definition)
        << answer.dump();
    EXPECT_EQ(answer.dump().find("defined outside"), std::string::npos) << answer.dump();
    // What the indexer left unresolved says how it was followed.
    EXPECT_EQ(answer.contains("matchedBy"), c.line >= 13) << answer.dump();
  }
}

// A call is a call in every shape it takes: awaited with type arguments,
// `new` with type arguments, optional chaining, a base constructor through
// `super`, a tagged template, a plain call.
TEST_F(TypeScriptScipTest, EveryCallShapeIsACall) {
  const struct {
    std::string path;
    int line, character;
    Places calls;
  } cases[] = {
      {"packages/lib/src/index.ts", 1, 22, {{"apps/web/src/main.ts", 7}}},  // fetchIt
      {"packages/lib/src/index.ts",
       4,
       13,
       {{"apps/web/src/main.ts", 8}, {"packages/lib/src/index.ts", 12}}},     // Box
      {"packages/lib/src/index.ts", 6, 2, {{"apps/web/src/main.ts", 9}}},     // open
      {"packages/lib/src/index.ts", 10, 13, {{"apps/web/src/main.ts", 10}}},  // Labelled
      {"packages/lib/src/index.ts", 15, 16, {{"apps/web/src/main.ts", 11}}},  // sql
      {"apps/web/src/context.ts", 1, 16, {{"apps/web/src/main.ts", 11}}},     // createContext
  };
  for (const auto& c : cases) {
    const Json calls = call("callHierarchy", {{"repo", "workspace"},
                                              {"path", c.path},
                                              {"line", c.line},
                                              {"character", c.character},
                                              {"direction", "incoming"}});
    EXPECT_EQ(call_sites(calls), c.calls) << c.path << ":" << c.line << " " << calls.dump();
  }
}

// Where the indexer left an import of a symbol's name unresolved, the
// uses and calls of that file are in no total: the answer names the files,
// those whose import leads through the tree to the symbol apart from those
// whose module nobody resolves. Resolved imports, imports of a declared
// dependency and files a path prefix leaves out are not named.
TEST_F(TypeScriptScipTest, TotalsNameTheImportsTheIndexerLeftUnresolved) {
  const Json inner = {{"repo", "workspace"},
                      {"path", "packages/lib/src/deep/inner.ts"},
                      {"line", 1},
                      {"character", 16}};
  const auto with = [](Json arguments, const Json& more) {
    arguments.update(more);
    return arguments;
  };
  const std::string followed =
      "1 file imports 'innerHelp' from '@acme/lib/deep/inner', a module of this repository that "
      "the indexer did not resolve, so their ";
  const std::string unknown =
      "1 file imports a 'innerHelp' from 'not-installed-lib', which is neither a module of this "
      "repository nor a package it depends on, and the indexer did not resolve it, so the index "
      "cannot tell whether their ";
  const struct {
    std::string tool;
    Json arguments;
    std::vector<std::string> said;  // empty: no note
  } cases[] = {
      {"findReferences",
       inner,
       {followed + "uses of it are not counted here: apps/web/src/main.ts",
        unknown + "uses are of it: apps/web/src/elsewhere.ts"}},
      {"callHierarchy",
       with(inner, {{"direction", "incoming"}}),
       {followed + "calls of it are not counted here: apps/web/src/main.ts",
        unknown + "calls are of it: apps/web/src/elsewhere.ts"}},
      {"blastRadius",
       {{"repo", "workspace"}, {"symbol_or_package", "innerHelp"}},
       {followed + "uses of it are not counted here: apps/web/src/main.ts"}},
      // Left out by the path prefix, or going the other way.
      {"findReferences", with(inner, {{"path_prefix", "packages"}}), {}},
      {"callHierarchy", with(inner, {{"direction", "outgoing"}}), {}},
      // Every import of it resolved.
      {"findReferences", {{"repo", "workspace"}, {"symbol", "fetchIt"}}, {}},
      // Imported from the repository's own package, which the index cannot
      // follow to it.
      {"callHierarchy",
       {{"repo", "workspace"}, {"symbol", "gammaCore"}, {"direction", "incoming"}},
       {"1 file imports a 'gammaCore' from '@acme/gamma', a package of this repository in which "
        "the index finds no definition of it, and the indexer did not resolve it, so the index "
        "cannot tell whether their calls are of it: apps/web/src/gamma_use.ts"}},
  };
  for (const auto& c : cases) {
    const Json answer = call(c.tool, c.arguments);
    SCOPED_TRACE(c.tool + " " + c.arguments.dump() + " " + answer.dump());
    if (c.said.empty()) {
      EXPECT_FALSE(answer.contains("unresolvedImportsNote"));
      continue;
    }
    const std::string note = answer.value("unresolvedImportsNote", "");
    for (const std::string& part : c.said) EXPECT_NE(note.find(part), std::string::npos) << part;
  }
  // At a use, only a declared dependency's name is said to be defined
  // outside (the repository's own package is none); of a module nobody
  // resolves, the index cannot tell.
  const struct {
    std::string path;
    int line;
    int character;
    std::string note;
  } uses[] = {
      {"apps/web/src/elsewhere.ts", 6, 21,
       "imported from 'not-installed-lib', which is neither a module of this repository nor a "
       "package it depends on, and the indexer did not resolve it, so the index cannot tell "
       "where 'innerHelp' is defined"},
      {"apps/web/src/stale.ts", 3, 21,
       "imported from './gone', a path that names no file of this repository, and the indexer "
       "did not resolve it, so the index cannot tell where 'orphan' is defined"},
      {"apps/web/src/tooling.ts", 3, 20, "defined outside this repository"},
      {"apps/web/src/gamma_use.ts", 3, 18,
       "imported from '@acme/gamma', a module of this repository in which the index finds no "
       "definition of 'gammaCore'"},
  };
  for (const auto& use : uses) {
    const Json answer = call("goToDefinition", {{"repo", "workspace"},
                                                {"path", use.path},
                                                {"line", use.line},
                                                {"character", use.character}});
    EXPECT_NE(answer.value("note", "").find(use.note), std::string::npos) << answer.dump();
  }
}

// Where SCIP read another language than TypeScript, an answer that finds no
// symbol says how to index the TypeScript files with it.
TEST_F(TypeScriptScipTest, NoSymbolSaysHowToIndexTheOtherLanguage) {
  const std::string hint = "--slug scripts --language typescript` indexes them";
  for (const Json& arguments :
       {Json{{"repo", "scripts"}, {"symbol", "notDeclaredAnywhere"}},
        Json{{"repo", "scripts"}, {"path", "typed.ts"}, {"line", 1}, {"character", 0}},
        Json{{"repo", "scripts"}, {"symbol", "notDeclaredAnywhere"}, {"path", "typed.ts"}}}) {
    const std::string answer = call("goToDefinition", arguments).dump();
    EXPECT_NE(answer.find("indexed as javascript, so SCIP did not read its 1 typescript file:"),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find(hint), std::string::npos) << answer;
  }
  // A repository indexed as TypeScript is told nothing of the kind.
  const std::string answer =
      call("goToDefinition", {{"repo", "workspace"}, {"symbol", "notDeclaredAnywhere"}}).dump();
  EXPECT_EQ(answer.find("--language"), std::string::npos) << answer;
}

}  // namespace
