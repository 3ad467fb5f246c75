// The TypeScript scratch tree: tsconfig files read as TypeScript reads them,
// their "extends" resolved against what the machine has, and the tree laid
// out so that scip-typescript sees the repository's layout and packages.
#include "dravik/foreman/scip/typescript_tree.h"

#include <gtest/gtest.h>

#include "dravik/foreman/scip/typescript_config.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;
using testkit::ScratchDir;
using testkit::write_file;

TEST(ParseTsconfig, CommentsAndTrailingCommasAsTypeScriptAllows) {
  EXPECT_EQ(
      parse_tsconfig("{\n  // a comment\n  \"a\": [1, 2,],\n  /* b */ \"b\": {\"c\": 1,},\n}"),
      Json::parse(R"({"a": [1, 2], "b": {"c": 1}})"));
  // Comment marks and commas inside strings are text.
  EXPECT_EQ(parse_tsconfig(R"({"p": "a//b", "q": "/* x */", "r": ",]", "s": "\",}"})"),
            Json::parse(R"({"p": "a//b", "q": "/* x */", "r": ",]", "s": "\",}"})"));
  EXPECT_EQ(parse_tsconfig("[1]"), std::nullopt);
  EXPECT_EQ(parse_tsconfig("{\"a\": }"), std::nullopt);
  EXPECT_EQ(parse_tsconfig("{/* unterminated"), std::nullopt);
}

class ResolveExtendsTest : public ::testing::Test {
 protected:
  ResolveExtendsTest() {
    write_file(repo_ / "configs/base.json", "{}");
    write_file(repo_ / "configs/untracked.json", "{}");
    write_file(dir_ / "outside.json", "{}");
    write_file(repo_ / "node_modules/@scope/strict/tsconfig.json", "{}");
    write_file(repo_ / "node_modules/@scope/named/package.json", R"({"tsconfig": "./cfg.json"})");
    write_file(repo_ / "node_modules/@scope/named/cfg.json", "{}");
    write_file(repo_ / "node_modules/flat/strict.json", "{}");
    write_file(repo_ / "packages/a/node_modules/local/tsconfig.json", "{}");
    // The repository's own configuration package, not installed.
    write_file(repo_ / "configs/package.json",
               R"({"name": "@repo/configs", "tsconfig": "base.json"})");
    // Ways out of the repository: a link, and bases that extend a file
    // outside it.
    fs::create_symlink(dir_ / "outside.json", repo_ / "configs/link.json");
    write_file(repo_ / "configs/chain.json", R"({"extends": "./hop.json"})");
    write_file(repo_ / "configs/hop.json", R"({"extends": "../../outside.json"})");
    write_file(repo_ / "node_modules/leaky/tsconfig.json",
               R"({"extends": ")" + (dir_ / "outside.json").string() + R"("})");
  }
  // The "extends" the tree's copy of packages/a/tsconfig.json gets.
  ResolvedTsconfig resolve(const Json& extends) {
    return resolve_tsconfig_extends(Json{{"extends", extends}, {"include", {"src"}}},
                                    "packages/a/tsconfig.json", repo_,
                                    [](const std::string& p) { return p == "configs/base.json"; },
                                    {{"@repo/configs", "configs"}, {"@scope/strict", "configs"}});
  }
  ScratchDir dir_;
  fs::path repo_ = dir_ / "repo";
};

TEST_F(ResolveExtendsTest, EachEntryKeptAtItsFileOrLeftOut) {
  // written: what the tree's copy says; "missing" and "outside": left out.
  struct Case {
    std::string entry;
    std::string written;
  };
  const std::string nm = (repo_ / "node_modules").string();
  const std::vector<Case> cases = {
      {"../../configs/base.json", "../../configs/base.json"},  // tracked: the tree's copy
      {"../../configs/base", "../../configs/base"},            // ".json" added, as TypeScript does
      {"../../configs/untracked.json", (repo_ / "configs/untracked.json").string()},
      {(repo_ / "configs/untracked.json").string(), (repo_ / "configs/untracked.json").string()},
      {"./missing.json", "missing"},
      {"@scope/strict", nm + "/@scope/strict/tsconfig.json"},
      {"@scope/strict/tsconfig.json", nm + "/@scope/strict/tsconfig.json"},
      {"@scope/named", nm + "/@scope/named/cfg.json"},
      {"flat/strict", nm + "/flat/strict.json"},
      {"local", (repo_ / "packages/a/node_modules/local/tsconfig.json").string()},
      {"@sindresorhus/tsconfig", "missing"},
      // The repository's own package, where no node_modules has it.
      {"@repo/configs/base.json", "../../configs/base.json"},
      {"@repo/configs/base", "../../configs/base.json"},
      {"@repo/configs", "../../configs/base.json"},
      {"@repo/configs/untracked", (repo_ / "configs/untracked.json").string()},
      {"@repo/configs/missing.json", "missing"},
      // Nothing outside the repository reaches the indexer.
      {"../../../outside", "outside"},
      {"../../../outside.json", "outside"},
      {"../../../nothing-there.json", "outside"},
      {(dir_ / "outside.json").string(), "outside"},
      {"../../configs/link.json", "outside"},
      {"../../configs/chain", "outside"},
      {"leaky", "outside"},
  };
  for (const Case& c : cases) {
    const ResolvedTsconfig resolved = resolve(c.entry);
    const bool left_out = c.written == "missing" || c.written == "outside";
    if (!left_out) {
      EXPECT_EQ(resolved.config["extends"], c.written) << c.entry;
    } else {
      EXPECT_FALSE(resolved.config.contains("extends")) << c.entry;
    }
    EXPECT_EQ(resolved.dropped, c.written == "missing" ? std::vector<std::string>{c.entry}
                                                       : std::vector<std::string>{})
        << c.entry;
    EXPECT_EQ(resolved.outside, c.written == "outside" ? std::vector<std::string>{c.entry}
                                                       : std::vector<std::string>{})
        << c.entry;
    EXPECT_EQ(resolved.config["include"], Json::array({"src"})) << c.entry;
    EXPECT_EQ(resolved.tracked_bases, c.written.starts_with("../../configs/base")
                                          ? std::vector<std::string>{"configs/base.json"}
                                          : std::vector<std::string>{})
        << c.entry;
  }
}

// A base left out may have set the "baseUrl" that "paths" targets lean
// on: they are anchored at the configuration's folder.
TEST_F(ResolveExtendsTest, PathsOfAConfigurationWhoseBaseIsMissing) {
  const Json paths = {{"~/*", {"src/*", "./lib/*", "../shared/*"}}, {"x", {"x.ts"}}};
  const auto options = [&](const Json& extends, Json compiler_options) {
    return resolve_tsconfig_extends(
               Json{{"extends", extends}, {"compilerOptions", std::move(compiler_options)}},
               "packages/a/tsconfig.json", repo_,
               [](const std::string& p) { return p == "configs/base.json"; }, {})
        .config["compilerOptions"];
  };
  const Json anchored = {{"~/*", {"./src/*", "./lib/*", "../shared/*"}}, {"x", {"./x.ts"}}};
  EXPECT_EQ(options("@missing/base", {{"paths", paths}})["paths"], anchored);
  // A "baseUrl" of its own, or a base that is found, keeps them as written.
  EXPECT_EQ(options("@missing/base", {{"baseUrl", "."}, {"paths", paths}})["paths"], paths);
  EXPECT_EQ(options("../../configs/base.json", {{"paths", paths}})["paths"], paths);
}

TEST_F(ResolveExtendsTest, AListKeepsWhatItFinds) {
  const ResolvedTsconfig resolved =
      resolve(Json::array({"@missing/one", "../../configs/base.json", "@missing/two"}));
  EXPECT_EQ(resolved.config["extends"], Json::array({"../../configs/base.json"}));
  EXPECT_EQ(resolved.dropped, (std::vector<std::string>{"@missing/one", "@missing/two"}));
  EXPECT_FALSE(resolve(Json::array({"@missing/one"})).config.contains("extends"));
}

TEST(TypeScriptScipTree, FilesConfigurationsPackagesAndInstalledModules) {
  ScratchDir dir;
  const fs::path repo = dir / "repo";
  const fs::path copy = dir / "scratch/00000001.src";
  write_file(copy, "export const a = 1;\n");
  write_file(repo / "tsconfig.json",
             "{\n  // the root project\n  \"extends\": \"./tsconfig.base.json\",\n"
             "  \"references\": [{\"path\": \"./packages/b\"}, {\"path\": \"./gone\"}],\n}\n");
  write_file(repo / "tsconfig.base.json", R"({"extends": ["@missing/base", "./shared.json"]})");
  write_file(repo / "shared.json", R"({"compilerOptions": {"strict": true}})");
  write_file(repo / "packages/b/tsconfig.json", "{\"include\": [\"src\"]");  // broken
  write_file(repo / "packages/b/src/b.js", "exports.b = 2;\n");
  write_file(repo / "packages/b/data.json", "[1]\n");
  write_file(repo / "README.md", "# r\n");
  write_file(repo / "untracked.ts", "export {};\n");
  write_file(repo / "node_modules/dep/index.d.ts", "export {};\n");
  write_file(repo / "packages/b/node_modules/dep/index.d.ts", "export {};\n");

  declbase::SourceManifest manifest;
  for (const char* path :
       {"tsconfig.json", "tsconfig.base.json", "shared.json", "packages/b/tsconfig.json",
        "packages/b/src/b.js", "packages/b/data.json", "README.md"}) {
    manifest.entries.push_back({.file_path = path, .in_scope = true});
  }
  manifest.entries.push_back({.file_path = "src/a.ts",
                              .file_hash = "h",
                              .language = "typescript",
                              .source_path = copy,
                              .in_scope = true});
  manifest.entries.push_back({.file_path = "src/link.ts", .in_scope = false, .reason = "symlink"});

  const TypeScriptScipTree tree = build_typescript_scip_tree(repo, manifest, dir / "scratch");
  EXPECT_EQ(tree.root, dir / "scratch/scip-typescript");
  EXPECT_TRUE(testkit::same_file(tree.root / "src/a.ts", copy));
  EXPECT_EQ(testkit::read_file(tree.root / "packages/b/src/b.js"), "exports.b = 2;\n");
  EXPECT_TRUE(fs::exists(tree.root / "packages/b/data.json"));
  for (const char* absent : {"README.md", "untracked.ts", "src/link.ts"}) {
    EXPECT_FALSE(fs::exists(tree.root / absent)) << absent;
  }
  // A repository without a package.json of its own is named from its root.
  EXPECT_EQ(testkit::read_file(tree.root / "package.json"), "{}\n");
  EXPECT_EQ(fs::read_symlink(tree.root / "node_modules"), repo / "node_modules");
  EXPECT_EQ(fs::read_symlink(tree.root / "packages/b/node_modules"),
            repo / "packages/b/node_modules");
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree.root / "src/node_modules")));

  EXPECT_EQ(Json::parse(testkit::read_file(tree.root / "tsconfig.json")),
            Json::parse(R"({"extends": "./tsconfig.base.json",
                            "references": [{"path": "./packages/b"}, {"path": "./gone"}]})"));
  EXPECT_EQ(Json::parse(testkit::read_file(tree.root / "tsconfig.base.json")),
            Json::parse(R"({"extends": ["./shared.json"]})"));
  // A configuration that does not parse is carried as it is.
  EXPECT_EQ(testkit::read_file(tree.root / "packages/b/tsconfig.json"), "{\"include\": [\"src\"]");
  EXPECT_EQ(tree.projects, (std::set<std::string>{"packages/b/tsconfig.json", "tsconfig.json"}));
  EXPECT_EQ(tree.readable_configs,
            (std::set<std::string>{"shared.json", "tsconfig.base.json", "tsconfig.json"}));
  EXPECT_EQ(tree.references.at("tsconfig.json"),
            std::vector<std::string>{"packages/b/tsconfig.json"});
  EXPECT_EQ(tree.missing_bases,
            std::vector<std::string>{"tsconfig.base.json extends @missing/base"});
  EXPECT_TRUE(tree.missing_a_package);
}

// A fresh clone's tree links the repository's own packages by name.
TEST(TypeScriptScipTree, WorkspacePackagesLinkedWhereNothingIsInstalled) {
  ScratchDir dir;
  const fs::path repo = dir / "repo";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"package.json", R"({"name": "root", "workspaces": ["packages/*"]})"},
      {"packages/a/package.json", R"({"name": "@x/a"})"},
      {"packages/b/package.json", R"({"name": "b"})"},
      // The same name twice: which one an import means cannot be told.
      {"fixtures/one/package.json", R"({"name": "fixture"})"},
      {"fixtures/two/package.json", R"({"name": "fixture"})"},
      {"evil/package.json", R"({"name": "../../outside"})"},
      {"scoped/package.json", R"({"name": "@x/../y"})"},
      {"nameless/package.json", R"({"private": true})"},
  };
  declbase::SourceManifest manifest;
  for (const auto& [path, text] : files) {
    write_file(repo / path, text);
    manifest.entries.push_back({.file_path = path, .in_scope = true});
  }
  const TypeScriptScipTree tree = build_typescript_scip_tree(repo, manifest, dir / "scratch");
  std::set<std::string> linked;
  for (const auto& entry : fs::recursive_directory_iterator(tree.root / "node_modules")) {
    if (entry.is_symlink()) {
      linked.insert(entry.path().lexically_relative(tree.root / "node_modules").generic_string());
    }
  }
  EXPECT_EQ(linked, (std::set<std::string>{"@x/a", "b"}));
  EXPECT_EQ(fs::read_symlink(tree.root / "node_modules/@x/a"), tree.root / "packages/a");
  EXPECT_EQ(testkit::read_file(tree.root / "node_modules/b/package.json"), R"({"name": "b"})");

  // An install's node_modules at the root is the tree's, left as it is.
  write_file(repo / "node_modules/b/index.d.ts", "export {};\n");
  const TypeScriptScipTree installed =
      build_typescript_scip_tree(repo, manifest, dir / "installed");
  EXPECT_EQ(fs::read_symlink(installed.root / "node_modules"), repo / "node_modules");
  EXPECT_FALSE(fs::exists(repo / "node_modules/@x"));
}

// A fresh clone lacks the build output a workspace package's entries name:
// the indexer is led to the sources they are built from instead.
TEST(TypeScriptScipTree, WorkspaceEntriesLeadToSources) {
  const std::set<std::string> tracked = {
      "packages/vite/src/node/index.ts", "packages/vite/src/node/plugins/index.ts",
      "packages/kept/index.d.ts",        "packages/kept/index.js",
      "packages/core/src/index.ts",      "packages/core/src/sub.tsx",
      "packages/core/src/http.ts",       "packages/plain/src/index.ts"};
  struct Case {
    std::string directory;
    std::string manifest;
    std::optional<std::string> expected;  // nullopt: nothing changes
  };
  const std::vector<Case> cases = {
      {"packages/vite",
       R"({"name": "vite", "types": "./dist/node/index.d.ts",
           "exports": {".": {"import": {"types": "./dist/node/index.d.ts",
                                        "default": "./dist/node/index.js"}},
                       "./plugins": "./dist/node/plugins/index.js",
                       "./client": "./client.d.ts", "./dist/*": "./dist/*"}})",
       R"({"name": "vite", "types": "./src/node/index.ts",
           "exports": {".": {"import": {"types": "./src/node/index.ts",
                                        "default": "./src/node/index.ts"}},
                       "./plugins": "./src/node/plugins/index.ts",
                       "./client": "./client.d.ts", "./dist/*": "./dist/*"}})"},
      // What TypeScript finds, a declaration beside the script included,
      // stays.
      {"packages/kept", R"({"name": "kept", "main": "index.js", "types": "index.d.ts"})",
       std::nullopt},
      {"packages/core", R"({"name": "core", "main": "build/modern/index.cjs",
                            "exports": {"./sub": ["./build/sub.js"],
                                        "./http": {"import": "./dist/http/index.mjs"}}})",
       R"({"name": "core", "main": "./src/index.ts",
           "exports": {"./sub": ["./src/sub.tsx"], "./http": {"import": "./src/http.ts"}},
           "types": "./src/index.ts"})"},
      // No entry named: the package's own index file, found in src/.
      {"packages/plain", R"({"name": "plain"})", R"({"name": "plain", "types": "./src/index.ts"})"},
      // An entry that climbs out of the package, or names no source, stays.
      {"packages/core", R"({"name": "c", "types": "../../outside/index.d.ts"})", std::nullopt},
      {"packages/none", R"({"name": "none", "main": "dist/x.js"})", std::nullopt},
      // A subpath without a source is not the package's own index file.
      {"packages/plain", R"({"name": "plain", "types": "./src/index.ts",
                             "exports": {"./missing": "./dist/missing/index.js"}})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Json> got =
        entries_at_sources(Json::parse(c.manifest), c.directory, tracked);
    EXPECT_EQ(got, c.expected ? std::optional<Json>(Json::parse(*c.expected)) : std::nullopt)
        << c.manifest;
  }
}

// Installing the project's packages changes what the indexer finds: the
// installed modules and the base configuration a tsconfig extends.
// Every symbol of a package carries its name: the indexer is given a huge
// one cut to npm's limit, and the run is told which manifests were cut.
TEST(TypeScriptScipTree, HugePackageNamesAreCut) {
  ScratchDir dir;
  const fs::path repo = dir / "repo";
  const std::string huge(150'000, 'n');
  write_file(repo / "package.json", R"({"name": ")" + huge + R"(", "version": "1.0.0"})");
  write_file(repo / "packages/ok/package.json", R"({"name": "ok"})");
  write_file(repo / "packages/huge/package.json", R"({"name": ")" + huge + R"("})");
  declbase::SourceManifest manifest;
  for (const char* path :
       {"package.json", "packages/ok/package.json", "packages/huge/package.json"}) {
    manifest.entries.push_back({.file_path = path, .in_scope = true});
  }
  const TypeScriptScipTree tree = build_typescript_scip_tree(repo, manifest, dir / "scratch");
  EXPECT_EQ(tree.capped_names,
            (std::vector<std::string>{"package.json", "packages/huge/package.json"}));
  // Only a package whose name npm allows is linked as a workspace package.
  EXPECT_TRUE(fs::is_symlink(tree.root / "node_modules/ok"));
  EXPECT_EQ(std::distance(fs::directory_iterator(tree.root / "node_modules"), {}), 1);
  const Json capped = Json::parse(testkit::read_file(tree.root / "package.json"));
  EXPECT_EQ(capped["name"], huge.substr(0, MAX_PACKAGE_NAME_CHARS));
  EXPECT_EQ(capped["version"], "1.0.0");
  EXPECT_EQ(testkit::read_file(repo / "package.json").size(), huge.size() + 32);
  EXPECT_EQ(testkit::read_file(tree.root / "packages/ok/package.json"), R"({"name": "ok"})");
}

TEST(TypeScriptEnvironment, InstalledPackagesChangeIt) {
  ScratchDir dir;
  const fs::path repo = dir / "repo";
  write_file(repo / "tsconfig.json", R"({"extends": "@tsconfig/strictest/tsconfig.json"})");
  write_file(repo / "src/a.ts", "export {};\n");
  declbase::SourceManifest manifest;
  manifest.entries = {{.file_path = "tsconfig.json", .in_scope = true},
                      {.file_path = "src/a.ts", .in_scope = true}};

  const std::string fresh = typescript_environment(repo, manifest);
  EXPECT_EQ(typescript_environment(repo, manifest), fresh);
  write_file(repo / "node_modules/.package-lock.json", "{}");
  const std::string installed = typescript_environment(repo, manifest);
  EXPECT_NE(installed, fresh);
  write_file(repo / "node_modules/@tsconfig/strictest/tsconfig.json", "{}");
  EXPECT_NE(typescript_environment(repo, manifest), installed);
}

}  // namespace
}  // namespace dravik::foreman
