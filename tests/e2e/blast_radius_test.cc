// blastRadius on a TypeScript monorepo indexed by `dravik index` with the
// real indexer: four packages, one of which augments another's module and
// the global scope, as UI frameworks do. The dependants of a package are
// those that import it, and the files listed use the symbol asked about.
#include <gtest/gtest.h>

#include <algorithm>

#include "tool_suite.h"

namespace {

using dravik::Json;

// shared <- dom <- app, shared <- compiler <- app; dom augments shared's
// module and the global Window, and uses its own createApp.
const std::vector<std::pair<std::string, std::string>> kMonorepo = {
    {"package.json", R"({"name": "monorepo", "private": true, "version": "1.0.0"})"},
    {"tsconfig.json",
     R"({"compilerOptions": {"target": "es2020", "module": "esnext", "moduleResolution": "node",
         "strict": true, "baseUrl": ".", "paths": {"@m/*": ["packages/*/src"]}},
         "include": ["packages/*/src"]})"},
    {"packages/shared/package.json", R"({"name": "@m/shared", "version": "1.0.0"})"},
    {"packages/shared/src/index.ts",
     "export function camelize(text: string): string {\n  return text;\n}\n\n"
     "export interface Options {\n  verbose: boolean;\n}\n"},
    {"packages/dom/package.json", R"({"name": "@m/dom", "version": "1.0.0"})"},
    {"packages/dom/src/index.ts",
     "import { camelize } from \"@m/shared\";\n\n"
     "export function createApp(name: string): string {\n  return camelize(name);\n}\n\n"
     "export function render(): string {\n  return createApp(\"root\");\n}\n\n"
     "declare module \"@m/shared\" {\n  interface Options {\n    dom?: boolean;\n  }\n}\n\n"
     "declare global {\n  interface Window {\n    app?: string;\n  }\n}\n"},
    {"packages/compiler/package.json", R"({"name": "@m/compiler", "version": "1.0.0"})"},
    {"packages/compiler/src/index.ts",
     "import { camelize, Options } from \"@m/shared\";\n\n"
     "export function compile(source: string, host: Window): string {\n"
     "  const options: Options = { verbose: false };\n"
     "  return camelize(source) + options.verbose + host.name;\n}\n"},
    {"packages/app/package.json", R"({"name": "@m/app", "version": "1.0.0"})"},
    {"packages/app/src/index.ts",
     "import { createApp } from \"@m/dom\";\nimport { compile } from \"@m/compiler\";\n\n"
     "export function mount(): string {\n  return createApp(compile(\"app\", window));\n}\n"},
};

class BlastRadiusTest : public dravik::testkit::ToolSuite {
 protected:
  static void SetUpTestSuite() {
    make_scratch();
    dravik::testkit::make_git_repo(dir_->path() / "mono", kMonorepo);
    index(dir_->path() / "mono");
  }

  Json blast(const Json& arguments) { return call("blastRadius", arguments); }
};

// "depth name" of each dependant package, sorted.
std::vector<std::string> dependants(const Json& answer) {
  std::vector<std::string> out;
  for (const Json& repository : answer["repositories"]) {
    for (const Json& package : repository["packages"]) {
      out.push_back(std::to_string(package["depth"].get<int>()) + " " +
                    package["name"].get<std::string>());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(BlastRadiusTest, DependantsImportThePackageAndListedFilesUseTheSymbol) {
  // The compiler uses the shared module and Window, which the dom package
  // augments: it does not depend on the dom package for that.
  Json app = blast({{"symbol_or_package", "createApp"}, {"repo", "mono"}});
  EXPECT_EQ(dependants(app), (std::vector<std::string>{"1 @m/app"})) << app.dump();
  EXPECT_EQ(app["repositories"][0]["files"], Json{"packages/app/src/index.ts"});
  EXPECT_EQ(app["total"], 1);

  // Everything depends on the shared package; only the files that call
  // camelize are listed, not the app's, and not the package's own.
  Json camelize = blast({{"symbol_or_package", "camelize"}, {"repo", "mono"}});
  EXPECT_EQ(dependants(camelize),
            (std::vector<std::string>{"1 @m/compiler", "1 @m/dom", "2 @m/app"}))
      << camelize.dump();
  EXPECT_EQ(camelize["repositories"][0]["files"],
            (Json{"packages/compiler/src/index.ts", "packages/dom/src/index.ts"}));

  Json page = blast({{"symbol_or_package", "@m/shared"}, {"limit", 2}});
  EXPECT_EQ(dependants(page).size(), 2u);
  EXPECT_EQ(page["total"], 3);
  EXPECT_EQ(page["nextOffset"], 2);

  // A package named in another letter case, as none is named as typed.
  Json any_case = blast({{"symbol_or_package", "@M/Shared"}});
  EXPECT_EQ(any_case["targets"][0]["name"], "@m/shared") << any_case.dump();
  EXPECT_EQ(any_case["total"], 3);
}

}  // namespace
