// `dravik index` after a commit with the real scip-typescript, on a tree of
// three projects (app references core and imports from it; util stands
// apart): on a large tree each project is indexed by a process of its own,
// and a later run indexes again the projects whose documents include a
// changed file, and every project when a change reaches what other files
// can see of it, a configuration or the set of files; a small tree is one
// process, run again whole after any change to it. A commit that changes no
// file of the tree runs no indexer. Each time the converted tables hold, row for row,
// what a first run over the same tree gives.
#include <gtest/gtest.h>

#include "dravik/foreman/scip/typescript_projects.h"
#include "scip_update_steps.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>> kMono = {
    {"package.json", R"({"name": "mono", "version": "1.0.0", "private": true})"},
    {"packages/core/package.json", R"({"name": "@mono/core", "version": "1.0.0"})"},
    {"packages/core/tsconfig.json",
     R"({"compilerOptions": {"composite": true, "strict": true}, "include": ["src"]})"},
    {"packages/core/src/index.ts", R"(export interface Item { name: string; price: number }
export function total(items: Item[]): number {
  return items.reduce((sum, item) => sum + item.price, 0);
}
export const pick = (items: Item[], n: number) => items.slice(0, n);
)"},
    {"packages/app/package.json", R"({"name": "@mono/app", "version": "1.0.0"})"},
    {"packages/app/tsconfig.json",
     R"({"compilerOptions": {"strict": true}, "include": ["src"], "references": [{"path": "../core"}]})"},
    {"packages/app/src/main.ts", R"(import { total, pick, Item } from "../../core/src/index";
export function checkout(items: Item[]): number {
  const first = pick(items, 3);
  return total(first);
}
)"},
    {"packages/util/package.json", R"({"name": "@mono/util", "version": "1.0.0"})"},
    {"packages/util/tsconfig.json", R"({"compilerOptions": {"strict": true}, "include": ["src"]})"},
    {"packages/util/src/fmt.ts", R"(export function fmt(n: number | string): string {
  return String(n);
}
)"},
};

// Each process logs the configurations it is given.
const char* const kLogConfigurations = "echo \"$@\" | sed \"s|.*--output [^ ]* ||; s|$PWD/||g\"";

TEST(TypeScriptScipUpdate, IndexesTheProjectsAChangeCanAffectAndGivesTheRowsOfAFullRun) {
  dravik::testkit::ScratchDir dir;
  const fs::path repo = dir / "mono";
  dravik::testkit::make_git_repo(repo, kMono);
  const std::string both = "packages/app/tsconfig.json\npackages/util/tsconfig.json\n";
  // A process for each project, as on a large tree; app's indexes core.
  dravik::testkit::check_scip_update_steps(
      dir.path(), repo, "mono", "scip-typescript", kLogConfigurations, both,
      {
          {"a body edit", "packages/util/src/fmt.ts", "return String(n);",
           "const s = String(n);\n  return s;", "packages/util/tsconfig.json\n"},
          {"a body edit of a file app's documents hold", "packages/core/src/index.ts",
           "return items.reduce", "const none = 0;\n  return none + items.reduce",
           "packages/app/tsconfig.json\n"},
          // pick's type comes from its body.
          {"a body other files can see", "packages/core/src/index.ts", "items.slice(0, n)",
           "items.slice(0, n).map((item) => item.name)", both},
          {"a file outside the tree", "README.md", "", "Mono.\n", ""},
          {"a configuration change", "packages/util/tsconfig.json", "\"strict\": true",
           "\"strict\": false", both},
          {"an added file", "packages/util/src/extra.ts", "", "export const X = 1;\n", both},
      },
      {{dravik::foreman::TYPESCRIPT_SPLIT_VARIABLE, "0"}});
}

TEST(TypeScriptScipUpdate, ASmallTreeIsOneProcessIndexedAgainWholeAfterAnyChange) {
  dravik::testkit::ScratchDir dir;
  const fs::path repo = dir / "mono";
  dravik::testkit::make_git_repo(repo, kMono);
  const std::string one = "packages/app/tsconfig.json packages/util/tsconfig.json\n";
  dravik::testkit::check_scip_update_steps(
      dir.path(), repo, "mono", "scip-typescript", kLogConfigurations, one,
      {
          {"a body edit", "packages/util/src/fmt.ts", "return String(n);",
           "const s = String(n);\n  return s;", one},
          {"a file outside the tree", "README.md", "", "Mono.\n", ""},
      });
}

}  // namespace
