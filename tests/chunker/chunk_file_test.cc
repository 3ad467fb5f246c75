/*
 * Tests chunk_file, which cuts one file into chunks. Each chunk holds a header ("# file:" and,
 * inside a type, "# in class:"), a blank line and the exact source lines, plus their line range,
 * symbol, parent name, language and file hash. The chunk wrapper fixes the hash to "fh"; fill
 * writes body lines of steady weight so a test can push a definition over or under size
 * thresholds. expect_exact_cover checks the rules every result must keep, while describe and
 * symbols condense results for failure messages and comparisons.
 */
#include "dravik/chunker/chunk_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dravik/base/text.h"
#include "dravik/chunker/limits.h"
#include "dravik/chunker/source_lines.h"

namespace dravik::chunker {
namespace {

// parent defaults to none, so cases outside a class can omit it.
struct Expected {
  int start_line;
  int end_line;
  std::optional<std::string> symbol;
  std::string body;
  std::optional<std::string> parent = std::nullopt;
};

// Rebuilds each expected content from the header rule and the body, so a stray blank or a missing
// class line fails the comparison.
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

// Calls chunk_file with the fixed hash that expect_chunks checks for.
std::vector<Chunk> chunk(const std::string& rel_path, const std::string& source,
                         const std::string& language, const ChunkFileOptions& options = {}) {
  return chunk_file(rel_path, source, "fh", language, options);
}

// `lines` body lines indented by `indent` blanks, each about 12 tokens:
// a few make a definition a chunk of its own.
std::string fill(int lines, int indent = 2) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += std::string(indent, ' ') + "v = 'abcdefghijklmnopqrstuvwxyz0123456789';\n";
  }
  return text;
}

// What every chunk list must show: chunks in file order that share no line,
// each body exactly the file's lines it claims, and every line that is not
// blank in one of them.
void expect_exact_cover(const std::vector<Chunk>& chunks, const std::string& source) {
  // SourceLines numbers lines from 1, so owner has count + 1 slots and slot n is line n. A 0 means
  // no chunk claims the line, which is why owners are stored as index + 1.
  const detail::SourceLines lines(source);
  std::vector<int> owner(lines.count() + 1, 0);
  int previous_end = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const Chunk& c = chunks[i];
    // The header holds no blank line, so the first "\n\n" separates it from the body.
    const size_t body_at = c.content.find("\n\n");
    ASSERT_NE(body_at, std::string::npos);
    // Requiring each start to be past the previous end proves both file order and that no line is
    // shared.
    ASSERT_GT(c.start_line, previous_end) << "chunk " << i << " overlaps the one before";
    ASSERT_LE(c.end_line, lines.count());
    EXPECT_EQ(c.content.substr(body_at + 2), lines.join(c.start_line, c.end_line)) << "chunk " << i;
    for (int n = c.start_line; n <= c.end_line; ++n) owner[n] = static_cast<int>(i) + 1;
    previous_end = c.end_line;
  }
  // Blank lines may fall outside every chunk; only the others must be owned.
  for (int n = 1; n <= lines.count(); ++n) {
    if (!lines.blank(n)) {
      EXPECT_NE(owner[n], 0) << "line " << n << " is in no chunk";
    }
  }
}

// "start-end name" of every chunk, for failure messages.
std::string describe(const std::vector<Chunk>& chunks) {
  std::string text;
  for (const Chunk& c : chunks) {
    text += " " + std::to_string(c.start_line) + "-" + std::to_string(c.end_line) + " " +
            c.symbol_name.value_or("-");
  }
  return text;
}

std::vector<std::optional<std::string>> symbols(const std::vector<Chunk>& chunks) {
  std::vector<std::optional<std::string>> names;
  for (const Chunk& c : chunks) names.push_back(c.symbol_name);
  return names;
}

TEST(ChunkFile, UnknownLanguagesAreWindowedWithoutAParse) {
  expect_chunks(chunk("x", "a\r\nb\n\n\n", ""), "x", {{1, 2, std::nullopt, "a\nb"}});
  EXPECT_TRUE(chunk("x", "", "").empty());
  EXPECT_TRUE(chunk("x", "\n \n", "").empty());
}

TEST(ChunkFile, WrappedTypeScriptDefinitionsAreChunksOfTheirOwn) {
  // Lines with fill's weight, but in the syntax that an interface, type alias or enum body takes.
  std::string fields, members;
  for (int i = 0; i < 5; ++i) {
    fields += "  v" + std::to_string(i) + ": 'abcdefghijklmnopqrstuvwxyz0123456789';\n";
    members += "  V" + std::to_string(i) + " = 'abcdefghijklmnopqrstuvwxyz0123456789',\n";
  }
  struct Case {
    std::string head, filling, tail, name;
  };
  const std::vector<Case> cases{
      {"export function f() {", fill(5), "}", "f"},
      {"export default function f() {", fill(5), "}", "f"},
      {"export async function* f() {", fill(5), "}", "f"},
      {"export class C {\n  m() {", fill(5), "  }\n}", "C"},
      {"export default class C {\n  m() {", fill(5), "  }\n}", "C"},
      {"export abstract class C {\n  m() {", fill(5), "  }\n}", "C"},
      {"const f = () => {", fill(5), "};", "f"},
      {"export const f = function () {", fill(5), "};", "f"},
      {"export const C = class {\n  m() {", fill(5), "  }\n};", "C"},
      {"export interface I {", fields, "}", "I"},
      {"export type T = {", fields, "};", "T"},
      {"export enum E {", members, "}", "E"},
  };
  const std::string pad = "function pad() {\n" + fill(5) + "}\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const std::string source = pad + "\n" + c.head + "\n" + c.filling + c.tail + "\n";
    const auto chunks = chunk("a.ts", source, "typescript");
    expect_exact_cover(chunks, source);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(symbols(chunks), (std::vector<std::optional<std::string>>{"pad", c.name}));
    EXPECT_EQ(chunks[1].start_line, 9);
  }
}

TEST(ChunkFile, TextBetweenDefinitionsIsAChunkOfItsOwn) {
  const std::string source =
      "import { a } from './a';\n"
      "\n"
      "function first() {\n" +
      fill(5) +
      "}\n"
      "\n"
      "export const LIMIT = 'abcdefghijklmnopqrstuvwxyz0123456789';\n"
      "export const OTHER = 'abcdefghijklmnopqrstuvwxyz0123456789';\n"
      "export const THIRD = 'abcdefghijklmnopqrstuvwxyz0123456789';\n"
      "console.log(LIMIT, OTHER, 'abcdefghijklmnopqrstuvwxyz0123456789');\n"
      "\n"
      "function second() {\n" +
      fill(5) + "}\n";
  const auto chunks = chunk("a.ts", source, "typescript");
  expect_exact_cover(chunks, source);
  // The import line is too small to stand alone and joins the first function.
  ASSERT_EQ(chunks.size(), 3u) << describe(chunks);
  EXPECT_EQ(symbols(chunks),
            (std::vector<std::optional<std::string>>{"first", std::nullopt, "second"}));
  EXPECT_EQ(chunks[0].start_line, 1);
  EXPECT_EQ(chunks[0].end_line, 9);
  EXPECT_EQ(chunks[1].start_line, 11);
  EXPECT_EQ(chunks[1].end_line, 14);
  EXPECT_EQ(chunks[2].start_line, 16);
}

// Two definitions per language, each padded with 200 characters so neither is small enough to
// merge. With only two symbols expected, every preamble line such as an import or package must
// join the first chunk.
TEST(ChunkFile, EveryLanguageIsCutAlongItsDefinitions) {
  const std::string long_text(200, 'x');
  struct Case {
    std::string rel_path;
    std::string language;
    std::string source;  // `%` stands for a 200-character text
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{
      {"a.py",
       "python",
       "import os\n\ndef first():\n    return '%'\n\n\ndef second():\n    return '%'\n",
       {"first", "second"}},
      {"a.js",
       "javascript",
       "const x = require('x');\n\nfunction first() {\n  return '%';\n}\n\nconst second = () => {\n"
       "  return '%';\n};\n",
       {"first", "second"}},
      {"a.mjs",
       "javascript",
       "export default function first() {\n  return '%';\n}\nexport class Second {\n  m() { return "
       "'%'; }\n}\n",
       {"first", "Second"}},
      {"a.ts",
       "typescript",
       "import x from 'y';\n\nexport function first(): string {\n  return '%';\n}\n\nexport const "
       "second = (): string => {\n  return '%';\n};\n",
       {"first", "second"}},
      {"a.tsx",
       "tsx",
       "export function First() {\n  return <div title='%' />;\n}\n\nexport function Second() {\n"
       "  return <div title='%' />;\n}\n",
       {"First", "Second"}},
      {"A.java",
       "java",
       "package p;\n\nclass First {\n  String m() { return \"%\"; }\n}\n\nclass Second {\n  String "
       "m() "
       "{ return \"%\"; }\n}\n",
       {"First", "Second"}},
      {"a.kt",
       "kotlin",
       "package p\n\nfun first(): String {\n    return \"%\"\n}\n\nfun second(): String {\n    "
       "return \"%\"\n}\n",
       {"first", "second"}},
      {"a.swift",
       "swift",
       "import Foundation\n\nfunc first() -> String {\n    return \"%\"\n}\n\nfunc second() -> "
       "String {\n    return \"%\"\n}\n",
       {"first", "second"}},
      {"a.go",
       "go",
       "package p\n\nimport \"fmt\"\n\nfunc first() string {\n\treturn \"%\"\n}\n\nfunc (s *S) "
       "second() string {\n\treturn \"%\"\n}\n",
       {"first", "second"}},
      {"a.rb",
       "ruby",
       "require 'x'\n\ndef first\n  '%'\nend\n\nclass Second\n  X = '%'\nend\n",
       {"first", "Second"}},
      {"a.rs",
       "rust",
       "use std::fmt;\n\nfn first() -> &'static str {\n    \"%\"\n}\n\n#[derive(Debug)]\nstruct "
       "Second {\n    x: [u8; 0], // %\n}\n",
       {"first", "Second"}},
      {"a.c",
       "c",
       "#include <stdio.h>\n\nconst char *first(void) {\n    return \"%\";\n}\n\n/* second */\n"
       "const char *second(void) {\n    return \"%\";\n}\n",
       {"first", "second"}},
      {"a.cpp",
       "cpp",
       "#include <string>\n\nstd::string first() {\n    return \"%\";\n}\n\ntemplate <typename "
       "T>\nstd::string second() {\n    return \"%\";\n}\n",
       {"first", "second"}},
      {"a.cs",
       "csharp",
       "using System;\n\nclass First {\n    string M() { return \"%\"; }\n}\n\nclass Second {\n    "
       "string M() { return \"%\"; }\n}\n",
       {"First", "Second"}},
      {"a.php",
       "php",
       "<?php\n\nfunction first() {\n    return '%';\n}\n\nfunction second() {\n    return "
       "'%';\n}\n",
       {"first", "second"}},
      {"a.scala",
       "scala",
       "package p\n\nobject First {\n  def m(): String = \"%\"\n}\n\nobject Second {\n  def m(): "
       "String = \"%\"\n}\n",
       {"First", "Second"}},
      {"a.sh",
       "bash",
       "set -e\n\nfirst() {\n  echo '%'\n}\n\nsecond() {\n  echo '%'\n}\n",
       {"first", "second"}},
      {"a.sql",
       "sql",
       "CREATE TABLE first (c TEXT DEFAULT '%');\n\nCREATE TABLE second (c TEXT DEFAULT '%');\n",
       {"first", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel_path);
    std::string source = c.source;
    // Searching resumes at the replaced spot; the inserted text holds no '%', so the loop never
    // finds its own output.
    for (size_t at = source.find('%'); at != std::string::npos; at = source.find('%', at)) {
      source.replace(at, 1, long_text);
    }
    const auto chunks = chunk(c.rel_path, source, c.language);
    expect_exact_cover(chunks, source);
    std::vector<std::optional<std::string>> names(c.names.begin(), c.names.end());
    EXPECT_EQ(symbols(chunks), names);
    EXPECT_EQ(chunks.front().language, c.language);
  }
}

TEST(ChunkFile, CommentsAboveADefinitionBelongToIt) {
  const std::string source =
      "const a = 1;\n\n/**\n * Says hello.\n */\n// twice\nfunction f() {\n" + fill(5) + "}\n";
  const auto chunks = chunk("a.ts", source, "typescript");
  expect_exact_cover(chunks, source);
  ASSERT_EQ(chunks.size(), 1u) << "the small constant joins the function";
  EXPECT_EQ(chunks[0].symbol_name, "f");

  const std::string apart =
      "function g() {\n" + fill(5) + "}\n// about f\n\nfunction f() {\n" + fill(5) + "}\n";
  const auto separate = chunk("a.ts", apart, "typescript");
  expect_exact_cover(separate, apart);
  ASSERT_EQ(separate.size(), 2u);
  EXPECT_EQ(separate[0].end_line, 8)
      << "a comment apart from the function below joins the one above";
  EXPECT_EQ(separate[1].start_line, 10);
}

// fill's lines weigh about 12 tokens each. Forty of them stay within the 480 that the assertion
// checks and make one chunk, while ninety are windowed into three chunks that all keep f's name
// and no parent.
TEST(ChunkFile, DefinitionsOverTheBudgetAreWindowedUnderTheirName) {
  const std::string fits = "def f():\n" + fill(40);
  ASSERT_LE(detail::tokens(fits), 480);
  expect_exact_cover(chunk("a.py", fits, "python"), fits);
  EXPECT_EQ(chunk("a.py", fits, "python").size(), 1u);

  const std::string over = "def f():\n" + fill(90);
  const auto chunks = chunk("a.py", over, "python");
  expect_exact_cover(chunks, over);
  ASSERT_EQ(chunks.size(), 3u);
  for (const Chunk& c : chunks) {
    EXPECT_EQ(c.symbol_name, "f");
    EXPECT_EQ(c.parent_name, std::nullopt);
  }
}

// Layout: decorator 1, class 2, field 3, blank 4, the decorated m from 5 with inner inside it,
// Nested from 35 with n inside it, and last from 63. Nested definitions stay within the member
// that encloses them, and the decorator starts m's chunk.
TEST(ChunkFile, OversizedClassesSplitAlongTheirMembers) {
  std::string source =
      "@dataclass\n"
      "class C:\n"
      "    field = 1\n"
      "\n"
      "    @staticmethod\n"
      "    def m():\n"
      "        def inner():\n"
      "            pass\n" +
      fill(25, 8) +
      "\n"
      "    class Nested:\n"
      "        def n(self):\n" +
      fill(25, 12) +
      "\n"
      "    def last(self):\n" +
      fill(25, 8);
  const auto chunks = chunk("a.py", source, "python");
  expect_exact_cover(chunks, source);
  // The head with the field, named after the class (which no class
  // encloses), then each member whole (the method with what it encloses),
  // every one of them in class C.
  ASSERT_EQ(chunks.size(), 4u) << describe(chunks);
  EXPECT_EQ(symbols(chunks), (std::vector<std::optional<std::string>>{"C", "m", "Nested", "last"}));
  EXPECT_EQ(chunks[0].parent_name, std::nullopt);
  EXPECT_TRUE(chunks[0].content.starts_with("# file: a.py\n\n@dataclass"));
  for (size_t i = 1; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].parent_name, "C");
    EXPECT_TRUE(chunks[i].content.starts_with("# file: a.py\n# in class: C\n\n"));
  }
  EXPECT_EQ(chunks[0].start_line, 1);
  EXPECT_EQ(chunks[0].end_line, 3);
  EXPECT_EQ(chunks[1].start_line, 5);
}

// raw holds invalid bytes, and decoded has replacement characters in their place. A tree whose
// tree_bytes differ from the text is not used, so the first call with raw_tree equals the fresh
// parse. Passing the raw text gives the same chunks too, carrying replacement characters rather
// than the raw bytes. With matching bytes, a given tree yields what a parse of its own would.
TEST(ChunkFile, GivenTreeIsUsedOnlyForTheBytesItWasParsedFrom) {
  const std::string raw = "def f():\n    return '\xff\xfe'\n\n\ndef g():\n    return 2\n";
  const std::string decoded = text::decode_utf8_replace(raw);
  syntax::ParserPool pool;
  const syntax::Tree raw_tree = pool.parse("python", raw);

  const auto fresh = chunk("a.py", decoded, "python", {.pool = &pool});
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_TRUE(fresh[0].content.ends_with("return '\xef\xbf\xbd\xef\xbf\xbd'"));
  EXPECT_TRUE(fresh[1].content.ends_with("def g():\n    return 2"));
  EXPECT_EQ(chunk("a.py", decoded, "python", {.tree = &raw_tree, .tree_bytes = raw}), fresh);
  EXPECT_EQ(chunk("a.py", raw, "python", {.tree = &raw_tree, .tree_bytes = raw}), fresh);

  const std::string valid = "def f():\n    return 1\n";
  const syntax::Tree tree = pool.parse("python", valid);
  EXPECT_EQ(chunk("a.py", valid, "python", {.tree = &tree, .tree_bytes = valid}),
            chunk("a.py", valid, "python"));
}

// A hundred thousand nested brackets make a very deep syntax tree, which the chunker must walk
// without exhausting the stack. The long line ends up in more than a hundred chunks, each still
// labelled m in C.
TEST(ChunkFile, DeepTreesDoNotExhaustTheStack) {
  const size_t depth = 100000;
  const std::string source = "class C:\n    def m(self):\n        return " +
                             std::string(depth, '[') + std::string(depth, ']') + "\n";
  const auto chunks = chunk("a.py", source, "python");
  ASSERT_GT(chunks.size(), 100u);
  for (const Chunk& c : chunks) {
    EXPECT_EQ(c.symbol_name, "m");
    EXPECT_EQ(c.parent_name, "C");
  }
}

// Every definition is a chunk of its own however small, named after itself
// and headed with the type it belongs to: the class around it, a Go
// receiver, a Rust impl; never a function, and never itself.
TEST(ChunkFile, DefinitionsAreLabelledWithTheirOwnNameAndEnclosingType) {
  struct Label {
    int start_line;
    int end_line;
    std::optional<std::string> symbol;
    std::optional<std::string> parent;
    // Compared member by member, so whole label lists can be checked at once.
    bool operator==(const Label&) const = default;
  };
  struct Case {
    std::string rel_path, language, source;
    std::vector<Label> labels;
  };
  // In b.go, getBatch is too big for one chunk: the package line stands alone as p, the head and
  // its closure take 3 to 6, and the rest of the body is windowed into 7 to 48 and 49 to 52, all
  // named getBatch. In a.rs the struct joins the impl head, and in a.py the class head joins m.
  const std::vector<Case> cases{
      {"a.go",
       "go",
       "package p\n\nfunc HNZebra() int {\n\treturn 1\n}\n\nfunc HNDirty() int {\n\treturn "
       "2\n}\n\nfunc (s *Server) Handle() {\n\ts.n++\n}\n",
       {{1, 5, "HNZebra", std::nullopt},
        {7, 9, "HNDirty", std::nullopt},
        {11, 13, "Handle", "Server"}}},
      {"b.go",
       "go",
       "package p\n\nfunc getBatch() {\n\tnext := func() int {\n\t\treturn 1\n\t}\n" + fill(45, 1) +
           "}\n",
       {{1, 1, "p", std::nullopt},
        // The function's head joins its closure: the chunk is the function's.
        {3, 6, "getBatch", std::nullopt},
        {7, 48, "getBatch", std::nullopt},
        {49, 52, "getBatch", std::nullopt}}},
      {"a.rs",
       "rust",
       "struct Stack;\n\nimpl Stack {\n    fn push(&self) {}\n    fn pop(&self) {}\n}\n",
       {{1, 3, "Stack", std::nullopt}, {4, 4, "push", "Stack"}, {5, 6, "pop", "Stack"}}},
      {"a.py",
       "python",
       "class C:\n    def m(self):\n        return 1\n\n    def n(self):\n" + fill(45, 8),
       {{1, 3, "m", "C"}, {5, 41, "n", "C"}, {42, 50, "n", "C"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel_path);
    const auto chunks = chunk(c.rel_path, c.source, c.language);
    expect_exact_cover(chunks, c.source);
    std::vector<Label> labels;
    for (const Chunk& chunk : chunks) {
      labels.push_back({chunk.start_line, chunk.end_line, chunk.symbol_name, chunk.parent_name});
    }
    EXPECT_EQ(labels, c.labels) << describe(chunks);
  }
}

}  // namespace
}  // namespace dravik::chunker
