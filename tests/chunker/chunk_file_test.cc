#include "dravik/chunker/chunk_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dravik/base/text.h"

namespace dravik::chunker {
namespace {

struct Expected {
  int start_line;
  int end_line;
  std::optional<std::string> symbol;
  std::string body;
  std::optional<std::string> parent = std::nullopt;
};

void expect_chunks(const std::vector<Chunk>& chunks, const std::string& rel_path,
                   const std::vector<Expected>& expected) {
  ASSERT_EQ(chunks.size(), expected.size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    const Expected& e = expected[i];
    std::string header = "# file: " + rel_path;
    if (e.parent) header += "\n# in class: " + *e.parent;
    EXPECT_EQ(chunks[i].content, header + "\n\n" + e.body) << "chunk " << i;
    EXPECT_EQ(chunks[i].start_line, e.start_line) << "chunk " << i;
    EXPECT_EQ(chunks[i].end_line, e.end_line) << "chunk " << i;
    EXPECT_EQ(chunks[i].symbol_name, e.symbol) << "chunk " << i;
    EXPECT_EQ(chunks[i].parent_name, e.parent) << "chunk " << i;
    EXPECT_EQ(chunks[i].file_path, rel_path);
    EXPECT_EQ(chunks[i].file_hash, "fh");
  }
}

std::vector<Chunk> chunk(const std::string& rel_path, const std::string& source,
                         const std::string& language, const ChunkFileOptions& options = {}) {
  return chunk_file(rel_path, source, "fh", language, options);
}

// A Python function whose text is exactly `chars` code points, in lines of
// at most 39 characters.
std::string function_of(size_t chars) {
  std::string text = "def f():";
  const std::string line = "    v = '" + std::string(29, 'x') + "'";
  while (text.size() + 1 + line.size() + 11 <= chars) text += "\n" + line;
  const size_t rest = chars - text.size() - 1;
  return text + "\n    w = '" + std::string(rest - 10, 'x') + "'";
}

TEST(ChunkFile, LanguagesWithoutDefinitionRulesAreWindowed) {
  const std::string source = "package main\n\nfunc main() {}\n";
  expect_chunks(chunk("cmd/main.go", source, "go"), "cmd/main.go",
                {{1, 3, std::nullopt, "package main\n\nfunc main() {}"}});
  expect_chunks(chunk("x", "a\r\nb", ""), "x", {{1, 2, std::nullopt, "a\nb"}});
}

TEST(ChunkFile, SmallDefinitionsMergeAndTopLevelStatementsAreLeftOut) {
  const std::string source =
      "import os\n\ndef f():\n    return 1\n\ndef g():\n    return 2\n\nprint(f())\n";
  expect_chunks(chunk("a.py", source, "python"), "a.py",
                {{3, 7, "f", "def f():\n    return 1\n\ndef g():\n    return 2"}});
}

TEST(ChunkFile, DecoratorsStayWithTheirFunction) {
  expect_chunks(chunk("a.py", "x = 1\n@a\n@b(2)\ndef h():\n    pass\n", "python"), "a.py",
                {{2, 5, "h", "@a\n@b(2)\ndef h():\n    pass"}});
}

TEST(ChunkFile, FilesWithoutTopLevelDefinitionsAreWindowedUnmerged) {
  expect_chunks(chunk("a.py", "import os\nif True:\n    def f():\n        pass\n", "python"),
                "a.py", {{1, 4, std::nullopt, "import os\nif True:\n    def f():\n        pass"}});
  expect_chunks(
      chunk("a.py", "if True:\n    def f():\n        pass\n\ndef g():\n    pass\n", "python"),
      "a.py", {{5, 6, "g", "def g():\n    pass"}});
}

TEST(ChunkFile, ExportedTypeScriptDeclarationsAreNoDefinitions) {
  const std::string exported = "export function a() {}\nexport class B {}\n";
  expect_chunks(chunk("a.ts", exported, "typescript"), "a.ts",
                {{1, 2, std::nullopt, "export function a() {}\nexport class B {}"}});
  expect_chunks(chunk("a.ts", "export function a() {}\nfunction b() { return 1; }\n", "typescript"),
                "a.ts", {{2, 2, "b", "function b() { return 1; }"}});
}

TEST(ChunkFile, DefinitionsOverTheBudgetAreWindowed) {
  const std::string fits = function_of(1923);
  ASSERT_EQ(fits.size(), 1923u);
  expect_chunks(chunk("a.py", fits + "\n", "python"), "a.py", {{1, 49, "f", fits}});

  const std::string over = function_of(1924);
  const auto lines = text::splitlines(over);
  auto join = [&](size_t from, size_t to) {
    std::string out = lines[from - 1];
    for (size_t i = from; i < to; ++i) out += "\n" + lines[i];
    return out;
  };
  expect_chunks(chunk("a.py", over + "\n", "python"), "a.py",
                {{1, 48, "f", join(1, 48)}, {44, 49, "f", join(44, 49)}});
}

TEST(ChunkFile, OversizedClassesSplitAlongNestedDefinitions) {
  std::string source =
      "@dataclass\n"
      "class C:\n"
      "    field = 1\n"
      "\n"
      "    @staticmethod\n"
      "    def m():\n"
      "        def inner():\n"
      "            pass\n"
      "        return inner\n"
      "\n"
      "    @final\n"
      "    class Nested:\n"
      "        def n(self):\n"
      "            pass\n";
  for (int i = 0; i < 60; ++i) {
    source += "    pad" + std::to_string(i) + " = '" + std::string(30, 'p') + "'\n";
  }

  const std::string m = "def m():\n        def inner():\n            pass\n        return inner";
  // One chunk per definition: a decorated method with its decorators, a
  // decorated nested class through its members only.
  expect_chunks(
      chunk("a.py", source, "python"), "a.py",
      {
          {5, 9, "m", "@staticmethod\n    " + m, "C"},
          {7, 14, "inner", "def inner():\n            pass\n\ndef n(self):\n            pass", "C"},
      });
}

TEST(ChunkFile, OversizedClassWithoutMethodsIsWindowedUnderItsName) {
  std::string source = "class K:\n";
  for (int i = 0; i < 60; ++i) {
    source += "    f" + std::to_string(i) + " = '" + std::string(30, 'p') + "'\n";
  }
  const auto chunks = chunk("a.py", source, "python");
  ASSERT_EQ(chunks.size(), 2u);
  for (const Chunk& c : chunks) {
    EXPECT_EQ(c.symbol_name, "K");
    EXPECT_EQ(c.parent_name, "K");
    EXPECT_TRUE(c.content.starts_with("# file: a.py\n# in class: K\n\n"));
  }
  EXPECT_EQ(chunks[0].start_line, 1);
  EXPECT_EQ(chunks[1].end_line, 61);
}

TEST(ChunkFile, EveryDefinitionLanguageIsCutAlongItsDefinitions) {
  struct Case {
    std::string rel_path;
    std::string language;
    std::string source;
    std::optional<std::string> symbol;
    std::string body;
  };
  const std::vector<Case> cases{
      {"a.py", "python", "import os\n\nclass First:\n    pass\n", "First",
       "class First:\n    pass"},
      {"a.ts", "typescript", "import x from 'y';\n\nfunction first(): void {}\n", "first",
       "function first(): void {}"},
      {"a.tsx", "tsx", "import x from 'y';\n\nfunction first() { return <div/>; }\n", "first",
       "function first() { return <div/>; }"},
      {"A.java", "java", "package p;\n\nclass First {\n  void m() {}\n}\n", "First",
       "class First {\n  void m() {}\n}"},
      {"a.kt", "kotlin", "package p\n\nclass First {\n}\n", "First", "class First {\n}"},
      {"a.swift", "swift", "import Foundation\n\nfunc first() {}\n", "first", "func first() {}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const int end_line = 3 + static_cast<int>(std::count(c.body.begin(), c.body.end(), '\n'));
    expect_chunks(chunk(c.rel_path, c.source, c.language), c.rel_path,
                  {{3, end_line, c.symbol, c.body}});
  }
}

TEST(ChunkFile, GivenTreeIsUsedOnlyForTheBytesItWasParsedFrom) {
  const std::string raw = "def f():\n    return '\xff\xfe'\n\n\ndef g():\n    return 2\n";
  const std::string decoded = text::decode_utf8_replace(raw);
  syntax::ParserPool pool;
  const syntax::Tree raw_tree = pool.parse("python", raw);

  const auto fresh = chunk("a.py", decoded, "python", {.pool = &pool});
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_TRUE(fresh[0].content.ends_with("def g():\n    return 2"));
  EXPECT_EQ(chunk("a.py", decoded, "python", {.tree = &raw_tree, .tree_bytes = raw}), fresh);
  EXPECT_EQ(chunk("a.py", raw, "python", {.tree = &raw_tree, .tree_bytes = raw}), fresh);

  const std::string valid = "def f():\n    return 1\n";
  const syntax::Tree tree = pool.parse("python", valid);
  EXPECT_EQ(chunk("a.py", valid, "python", {.tree = &tree, .tree_bytes = valid}),
            chunk("a.py", valid, "python"));
}

TEST(ChunkFile, DeepTreesDoNotExhaustTheStack) {
  const size_t depth = 100000;
  const std::string source = "class C:\n    def m(self):\n        return " +
                             std::string(depth, '[') + std::string(depth, ']') + "\n";
  const auto chunks = chunk("a.py", source, "python");
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front().parent_name, "C");
  EXPECT_EQ(chunks.front().symbol_name, "m");
}

}  // namespace
}  // namespace dravik::chunker
