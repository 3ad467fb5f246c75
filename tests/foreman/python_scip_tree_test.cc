/*
 * Checks how a repository becomes the folder scip-python indexes. widened_pyright_settings
 * rewrites a project's pyright settings so the whole tree is included, repository paths still
 * resolve and the import roots are searched. build_python_scip_tree places the manifest's Python
 * and settings files under scratch/scip-python. It takes the settings from
 * scip-pyrightconfig.json, then pyrightconfig.json, then pyproject's [tool.pyright], and writes
 * them widened as pyrightconfig.json. It also reports left-out files, unreadable settings and the
 * project's name and version.
 */
#include <gtest/gtest.h>

#include "dravik/foreman/scip/python_tree.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;
using testkit::ScratchDir;

TEST(WidenedPyrightSettings, IncludeEverythingKeepTheRestFindUntrackedPathsAddImportRoots) {
  ScratchDir dir;
  // stubs and src exist in the tree, so paths naming them stay relative. Paths the tree lacks, as
  // generated and gen, are expected to point into the repository instead.
  fs::create_directories(dir / "tree/stubs");
  fs::create_directories(dir / "tree/src");
  const Json project = Json::parse(R"({
    "include": ["src/pkg"], "exclude": ["tests"], "pythonVersion": "3.9", "strict": ["src"],
    "venvPath": ".", "venv": ".venv", "stubPath": "stubs", "extraPaths": ["src", "generated", "/abs"],
    "executionEnvironments": [{"root": "src", "extraPaths": ["gen"]}]})");
  // "/repo" is the repository and the last argument holds the import roots. These are appended to
  // extraPaths after the existing entries, at the top level and in each execution environment, and
  // src is not repeated.
  const Json widened =
      widened_pyright_settings(project, dir / "tree", "/repo", {"src", "tests/apps"});
  // include becomes ["."] and exclude keeps only __pycache__, dropping the project's "tests".
  // venvPath "." becomes the repository, while pythonVersion, strict, venv and stubPath pass
  // through.
  EXPECT_EQ(widened, Json::parse(R"({
    "include": ["."], "exclude": ["**/__pycache__"], "pythonVersion": "3.9", "strict": ["src"],
    "venvPath": "/repo", "venv": ".venv", "stubPath": "stubs",
    "extraPaths": ["src", "/repo/generated", "/abs", "tests/apps"],
    "executionEnvironments": [{"root": "src", "extraPaths": ["/repo/gen", "src", "tests/apps"]}]})"));
  // Even empty settings get include, exclude and the roots.
  EXPECT_EQ(
      widened_pyright_settings(Json::object(), dir / "tree", "/repo", {"src"}),
      Json::parse(R"({"include": ["."], "exclude": ["**/__pycache__"], "extraPaths": ["src"]})"));
}

TEST(PythonScipTree, TrackedPythonFilesAndTheProjectsSettings) {
  ScratchDir dir;
  const fs::path repo = dir / "repo";
  testkit::write_file(repo / "pkg/stub.pyi", "def f() -> int: ...\n");
  testkit::write_file(repo / "pyproject.toml",
                      "[project]\nname = \"p\"\n[tool.pyright]\ninclude = [\"pkg\"]\n"
                      "pythonVersion = \"3.10\"\n");
  testkit::write_file(repo / "pyrightconfig.json", "{\"include\": [\"a\"]}");
  testkit::write_file(repo / "scip-pyrightconfig.json",
                      "// the indexer's own settings\n{\"include\": [\"b\"], \"strict\": [\"b\"]}");
  // untracked.py is on disk but absent from the manifest, so it must not reach the tree.
  testkit::write_file(repo / "untracked.py", "x = 1\n");
  testkit::write_file(repo / "pkg/huge.py", "x = 1\n");  // as large as its entry says
  // This scratch file is the source_path of pkg/a.py's entry; the tree is expected to use it
  // rather than the repository's file.
  testkit::write_file(dir / "scratch/00000001.src", "def a():\n    return 1\n");

  // One entry per case: a prepared source, files the syntax layer skipped for their extension, an
  // out-of-scope symlink, a file over the size limit and a FIFO.
  declbase::SourceManifest manifest;
  manifest.entries = {
      {.file_path = "pkg/a.py",
       .file_hash = "h",
       .language = "python",
       .source_path = dir / "scratch/00000001.src",
       .in_scope = true},
      {.file_path = "pkg/stub.pyi", .in_scope = true, .reason = "unsupported extension"},
      {.file_path = "pkg/link.py", .in_scope = false, .reason = "symlink"},
      {.file_path = "pyrightconfig.json", .in_scope = true, .reason = "unsupported extension"},
      {.file_path = "scip-pyrightconfig.json", .in_scope = true, .reason = "unsupported extension"},
      {.file_path = "pyproject.toml", .in_scope = true, .reason = "unsupported extension"},
      {.file_path = "pkg/huge.py",
       .language = "python",
       .in_scope = true,
       .reason = "file exceeds 1 MiB syntax limit"},
      {.file_path = "pkg/piped.py",
       .language = "python",
       .in_scope = true,
       .reason = "not a regular file: a FIFO"},
  };
  // The tree's root is reused by the later rebuilds, each after removing it.
  const PythonScipTree tree = build_python_scip_tree(repo, manifest, dir / "scratch");
  EXPECT_EQ(tree.root, dir / "scratch/scip-python");
  EXPECT_FALSE(tree.settings_problem);
  // same_file expects one file under two names, not a copy.
  EXPECT_TRUE(testkit::same_file(tree.root / "pkg/a.py", dir / "scratch/00000001.src"));
  EXPECT_EQ(testkit::read_file(tree.root / "pkg/stub.pyi"), "def f() -> int: ...\n");
  EXPECT_TRUE(fs::exists(tree.root / "pyproject.toml"));
  // The symlink entry is out of scope, so nothing is placed for it.
  EXPECT_FALSE(fs::exists(tree.root / "pkg/link.py"));
  // Over the syntax layer's size limit: left out here too, and said. What
  // holds no regular file is left out without being called large.
  EXPECT_FALSE(fs::exists(tree.root / "pkg/huge.py"));
  EXPECT_FALSE(fs::exists(tree.root / "pkg/piped.py"));
  EXPECT_EQ(tree.left_out, std::vector<std::string>{"pkg/huge.py"});
  EXPECT_FALSE(fs::exists(tree.root / "untracked.py"));
  // Its contents become pyrightconfig.json, though it opens with a // comment; the file itself is
  // not placed in the tree.
  EXPECT_FALSE(fs::exists(tree.root / "scip-pyrightconfig.json"));
  // scip-pyrightconfig.json wins over pyrightconfig.json and pyproject.toml.
  EXPECT_EQ(Json::parse(testkit::read_file(tree.root / "pyrightconfig.json")),
            Json::parse(R"({"include": ["."], "strict": ["b"], "exclude": ["**/__pycache__"]})"));

  // Without JSON settings, [tool.pyright] of pyproject.toml.
  manifest.entries.erase(manifest.entries.begin() + 3, manifest.entries.begin() + 5);
  // The erase above drops entries 3 and 4, the two JSON settings files, leaving pyproject.toml as
  // the only source of settings. Removing the tree first means the check sees only what this build
  // writes.
  fs::remove_all(tree.root);
  build_python_scip_tree(repo, manifest, dir / "scratch");
  // pyproject's include ["pkg"] is still replaced by ".", and its pythonVersion is kept.
  EXPECT_EQ(
      Json::parse(testkit::read_file(tree.root / "pyrightconfig.json")),
      Json::parse(R"({"include": ["."], "pythonVersion": "3.10", "exclude": ["**/__pycache__"]})"));

  // Settings that cannot be read stay the project's own.
  testkit::write_file(repo / "pyproject.toml", "[tool.pyright\n");
  fs::remove_all(tree.root);
  // The unterminated table header makes the TOML unreadable, so the build reports it and writes no
  // pyrightconfig.json.
  const PythonScipTree unread = build_python_scip_tree(repo, manifest, dir / "scratch");
  ASSERT_TRUE(unread.settings_problem);
  // rfind with position 0 returns 0 only when the message starts with that text.
  EXPECT_EQ(unread.settings_problem->rfind("[tool.pyright] of pyproject.toml: TOMLDecodeError", 0),
            0u)
      << *unread.settings_problem;
  // The unreadable file is still copied as it is.
  EXPECT_EQ(testkit::read_file(tree.root / "pyproject.toml"), "[tool.pyright\n");
  EXPECT_FALSE(fs::exists(tree.root / "pyrightconfig.json"));
}

// The import roots come from setuptools' settings in pyproject.toml and
// setup.cfg, src/ and the folders holding top-level packages.
TEST(PythonScipTree, ImportRootsOfTheProjectsSettingsAndLayout) {
  ScratchDir dir;
  const fs::path repo = dir / "repo";
  // pyproject's packages.find names code, and setup.cfg's package_dir "=lib" names lib. src holds
  // c with no __init__.py, tests/apps holds blog, and tests/types hides a standard module.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"pyproject.toml", "[tool.setuptools.packages.find]\nwhere = [\"code\"]\n"},
      {"setup.cfg", "[metadata]\nname = p\n\n[options]\npackage_dir =\n    =lib\n"},
      {"lib/a/__init__.py", ""},
      {"code/b/__init__.py", ""},
      {"src/c/d.py", ""},
      {"tests/apps/blog/__init__.py", ""},
      {"tests/types/__init__.py", ""}};
  declbase::SourceManifest manifest;
  for (const auto& [path, text] : files) {
    testkit::write_file(repo / path, text);
    manifest.entries.push_back({.file_path = path, .in_scope = true});
  }
  const PythonScipTree tree = build_python_scip_tree(repo, manifest, dir / "scratch");
  // The expected roots list the declared code and lib first, then src, then tests/apps.
  EXPECT_FALSE(tree.settings_problem);
  // tests/ holds a package named as a standard module, so it is no root.
  EXPECT_EQ(Json::parse(testkit::read_file(tree.root / "pyrightconfig.json"))["extraPaths"],
            Json::parse(R"(["code", "lib", "src", "tests/apps"])"));
  // setup.cfg is read for its package_dir yet not placed in the tree.
  EXPECT_FALSE(fs::exists(tree.root / "setup.cfg"));
}

// python3 reads pyproject.toml only when its text may name [tool.pyright]:
// without python3 on PATH, a file that never names pyright is still widened,
// while one that could (an escaped key) is reported as unread.
TEST(PythonScipTree, PyprojectIsReadOnlyWhenItMayHoldPyrightSettings) {
  ScratchDir dir;
  fs::create_directories(dir / "empty-bin");
  // PATH holds only an empty folder, so python3 cannot be found and any pyproject.toml that must
  // be parsed fails.
  testkit::ScopedEnv no_python("PATH", (dir / "empty-bin").string());
  declbase::SourceManifest manifest;
  manifest.entries = {
      {.file_path = "pyproject.toml", .in_scope = true, .reason = "unsupported extension"}};
  // The second case's quoted key uses an escape, so a plain text search for pyright misses it and
  // only parsing can tell what it names.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"[project]\nname = \"p\"\n[tool.pytest.ini_options]\ntestpaths = [\"tests\"]\n", false},
      {"[tool.\"pyrigh\\u0074\"]\ninclude = [\"pkg\"]\n", true},
  };
  for (const auto& [pyproject, read] : cases) {
    testkit::write_file(dir / "repo/pyproject.toml", pyproject);
    // Removing scratch between cases keeps the first case's pyrightconfig.json from being seen in
    // the second.
    fs::remove_all(dir / "scratch");
    const PythonScipTree tree = build_python_scip_tree(dir / "repo", manifest, dir / "scratch");
    if (read) {
      EXPECT_EQ(tree.settings_problem,
                "[tool.pyright] of pyproject.toml: python3 not found on PATH")
          << pyproject;
      // An unread pyproject leaves no pyrightconfig.json behind.
      EXPECT_FALSE(fs::exists(tree.root / "pyrightconfig.json")) << pyproject;
    } else {
      EXPECT_FALSE(tree.settings_problem) << pyproject;
      EXPECT_EQ(Json::parse(testkit::read_file(tree.root / "pyrightconfig.json")),
                Json::parse(R"({"include": ["."], "exclude": ["**/__pycache__"]})"))
          << pyproject;
    }
    // Either way pyproject.toml is copied unchanged.
    EXPECT_EQ(testkit::read_file(tree.root / "pyproject.toml"), pyproject);
  }
}

// The indexer is given the project's name and version (it would otherwise
// name the package "." for a project whose pyproject.toml it cannot use).
TEST(PythonScipTree, ProjectNameAndVersionFromThePackagingSettings) {
  // A file given as nullopt is neither written nor listed in the manifest.
  struct Case {
    std::optional<std::string> pyproject;
    std::optional<std::string> setup_cfg;
    std::optional<std::string> name;
    std::optional<std::string> version;
    bool cut = false;  // the name was cut, with a note
  };
  // [project] gives Flask 3.1.0, and a dynamic version gives none. Poetry's table is read too.
  // setup.cfg's attr: version is not taken, while its plain 2.0 fills in for a dynamic one. A
  // broken pyproject falls back to setup.cfg's name. A space, a leading hyphen or a trailing dot
  // gives no name, and 128 characters pass whole.
  const std::vector<Case> cases = {
      {"[project]\nname = \"Flask\"\nversion = \"3.1.0\"\n", std::nullopt, "Flask", "3.1.0"},
      {"[project]\nname = \"click\"\ndynamic = [\"version\"]\n", std::nullopt, "click",
       std::nullopt},
      {"[tool.poetry]\nname = \"poet\"\nversion = \"1.0b2\"\n", std::nullopt, "poet", "1.0b2"},
      {std::nullopt, "[metadata]\nname = legacy\nversion = attr: legacy.__version__\n", "legacy",
       std::nullopt},
      {"[project]\nname = \"split\"\ndynamic = [\"version\"]\n",
       "[metadata]\nname = other\nversion = 2.0\n", "split", "2.0"},
      {"[project\nname = \"broken\"\n", "[metadata]\nname = fallback\n", "fallback", std::nullopt},
      {"[project]\nname = \"two words\"\nversion = \"1 0\"\n", std::nullopt, std::nullopt,
       std::nullopt},
      {"[tool.black]\nline-length = 100\n", std::nullopt, std::nullopt, std::nullopt},
      {"[project]\nname = \"a\"\n", std::nullopt, "a", std::nullopt},
      {"[project]\nname = \"-lead\"\n", std::nullopt, std::nullopt, std::nullopt},
      {"[project]\nname = \"trail.\"\n", std::nullopt, std::nullopt, std::nullopt},
      {"[project]\nname = \"" + std::string(128, 'n') + "\"\n", std::nullopt, std::string(128, 'n'),
       std::nullopt},
      // Longer than the indexer is given (every symbol carries it): cut,
      // however long, to a name that still ends in a letter or digit.
      {"[project]\nname = \"" + std::string(129, 'n') + "\"\n", std::nullopt, std::string(128, 'n'),
       std::nullopt, true},
      {"[project]\nname = \"" + std::string(150'000, 'n') + "\"\nversion = \"1\"\n", std::nullopt,
       std::string(128, 'n'), "1", true},
      {"[project]\nname = \"" + std::string(127, 'n') + "-xyz\"\n", std::nullopt,
       std::string(127, 'n'), std::nullopt, true},
      {"[project]\nname = \"" + std::string(200, 'n') + " x\"\n", std::nullopt, std::nullopt,
       std::nullopt},
  };
  // Cut traces: 129 characters give 128, and 150,000 give 128 with version 1 kept. 127 n plus
  // "-xyz" cut to 128 would end in a hyphen, so 127 n remain. 200 n plus " x" holds a space and is
  // refused outright rather than cut.
  for (const Case& c : cases) {
    ScratchDir dir;
    declbase::SourceManifest manifest;
    // Each given file is listed with the reason the syntax layer gives for an unsupported
    // extension.
    for (const auto& [file, text] :
         {std::pair{"pyproject.toml", c.pyproject}, std::pair{"setup.cfg", c.setup_cfg}}) {
      if (!text) continue;
      testkit::write_file(dir / "repo" / file, *text);
      manifest.entries.push_back(
          {.file_path = file, .in_scope = true, .reason = "unsupported extension"});
    }
    const PythonScipTree tree = build_python_scip_tree(dir / "repo", manifest, dir / "scratch");
    // Cut to 200 characters so that the 150,000-character case does not flood a failure message.
    const std::string shown =
        (c.pyproject.value_or("") + "|" + c.setup_cfg.value_or("")).substr(0, 200);
    EXPECT_EQ(tree.project_name, c.name) << shown;
    EXPECT_EQ(tree.project_version, c.version) << shown;
    // name_note is expected exactly when the name was cut.
    EXPECT_EQ(tree.name_note.has_value(), c.cut) << shown;
  }
}

// [tool.hatch.version] names shop/version.py, and the version is taken from its VERSION assignment
// without the leading "v": 'v2.10.6' gives "2.10.6".
TEST(PythonScipTree, AVersionKeptInAFileHatchNames) {
  ScratchDir dir;
  declbase::SourceManifest manifest;
  for (const auto& [file, text] :
       {std::pair{"pyproject.toml",
                  "[project]\nname = \"shop\"\ndynamic = [\"version\"]\n\n"
                  "[tool.hatch.version]\npath = \"shop/version.py\"\n"},
        std::pair{"shop/version.py", "\"\"\"The version.\"\"\"\n\nVERSION = 'v2.10.6'\n"}}) {
    testkit::write_file(dir / "repo" / file, text);
    manifest.entries.push_back({.file_path = file, .in_scope = true});
  }
  const PythonScipTree tree = build_python_scip_tree(dir / "repo", manifest, dir / "scratch");
  EXPECT_EQ(tree.project_name, "shop");
  EXPECT_EQ(tree.project_version, "2.10.6");
}

}  // namespace
}  // namespace dravik::foreman
