/*
 * Checks what source_facts draws from one source text parsed for a named language: import ranges,
 * Python property functions, imports and aliases, export lists, declared, called and attribute
 * names, overloads and top-level definitions, and TypeScript calls, type names and export clauses.
 * Each test builds the text, calls source_facts with a syntax::ParserPool that serves every case,
 * and compares one field of the returned unpacker::SourceFacts with hand-written values. A
 * TextRange reads as start line, start character, end line and end character, all zero-based, with
 * the end exclusive, so "import os" on the first row is {0, 0, 0, 9}.
 */
#include "dravik/foreman/scip/source_facts_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dravik::foreman {
namespace {

using unpacker::TextRange;

// In the Python case a parenthesised import runs to its closing ")" ({1, 0, 3, 1}), a backslash
// continuation to "sibling" (4 + 7 = 11), and "import sys" after a semicolon starts at character
// 7. The import inside the triple-quoted string is skipped, and the one nested in a function is
// kept. TypeScript counts only import declarations, not export-from or import(); JavaScript counts
// none of its require calls, and Go yields nothing.
TEST(SourceFacts, ImportStatementsWhereverTheLanguageAllowsThem) {
  struct Case {
    std::string language;
    std::string source;
    std::vector<TextRange> expected;
  };
  const std::vector<Case> cases = {
      {"python",
       "import os\n"
       "from zoo.animals import (\n"
       "    Dog,\n"
       ")\n"
       "from . import \\\n"
       "    sibling\n"
       "x = 1; import sys\n"
       "'''\n"
       "import not_code\n"
       "'''\n"
       "def f():\n"
       "    from __future__ import annotations\n"
       "    return os.path\n",
       {{0, 0, 0, 9}, {1, 0, 3, 1}, {4, 0, 5, 11}, {6, 7, 6, 17}, {11, 4, 11, 38}}},
      {"typescript",
       "import { a, b as c } from \"./m\";\n"
       "import * as all from \"./m\";\n"
       "export { a } from \"./m\";\n"
       "const d = import(\"./m\");\n",
       {{0, 0, 0, 32}, {1, 0, 1, 27}}},
      {"javascript", "import x from \"y\";\nconst z = require(\"y\");\n", {{0, 0, 0, 18}}},
      {"go", "package p\nimport \"fmt\"\n", {}},
  };
  // One pool serves every language in turn.
  syntax::ParserPool pool;
  for (const Case& c : cases) {
    // Streaming the language names the failing case.
    EXPECT_EQ(source_facts(pool, c.language, c.source).import_statements, c.expected) << c.language;
  }
}

// The functions an attribute access runs: getters, setters and deleters,
// with their decorators; a decorated method of another kind is none.
TEST(SourceFacts, PythonPropertyFunctions) {
  const std::string source =
      "class Page:\n"
      "    @property\n"
      "    def title(self): ...\n"
      "    @title.setter\n"
      "    def title(self, value): ...\n"
      "    @functools.cached_property\n"
      "    @traced\n"
      "    def size(self): ...\n"
      "    @staticmethod\n"
      "    def make(): ...\n"
      "    @setter\n"
      "    def plain(self): ...\n";
  syntax::ParserPool pool;
  // Each entry pairs the range of the def's name with the ranges of its decorators, in source
  // order: "@title.setter" spans 4 to 17, and "@functools.cached_property" (26 characters) spans 4
  // to 30, followed by "@traced". The @staticmethod def and the def under a bare @setter give no
  // entry.
  EXPECT_EQ(
      source_facts(pool, "python", source).properties,
      (std::vector<unpacker::PropertyFunction>{{{2, 8, 2, 13}, {{1, 4, 1, 13}}},
                                               {{4, 8, 4, 13}, {{3, 4, 3, 17}}},
                                               {{7, 8, 7, 12}, {{5, 4, 5, 30}, {6, 4, 6, 11}}}}));
}

TEST(SourceFacts, WhatPythonImportsCallsAndOverloads) {
  const std::string source =
      "from . import models as m\n"
      "from .api import *\n"
      "from pkg.client import Client, Session as S\n"
      "import json as jsonlib, os\n"
      "__all__ = [\"Client\"]\n"
      "__all__ += [\"S\", \"a b\"]\n"
      "x = Client().send(jsonlib.dumps(os.sep))\n"
      "class R:\n"
      "    @typing.overload\n"
      "    def f(self, x: int) -> int: ...\n"
      "    @overload\n"
      "    def f(self, x: str) -> str: ...\n"
      "    @staticmethod\n"
      "    def f(x):\n"
      "        return x\n"
      "    @overload\n"
      "    def stub_only(self) -> None: ...\n"
      "@decorated\n"
      "class G(models.Base, Other, metaclass=Meta): ...\n";
  syntax::ParserPool pool;
  const unpacker::SourceFacts facts = source_facts(pool, "python", source);
  // names_spelled is true for Python and false for Go below.
  EXPECT_TRUE(facts.names_spelled);
  EXPECT_EQ(facts.import_statements,
            (std::vector<TextRange>{{0, 0, 0, 25}, {1, 0, 1, 18}, {2, 0, 2, 43}, {3, 0, 3, 26}}));
  // Only names bound by "as" are aliases; os and Client keep their own names.
  EXPECT_EQ(facts.import_aliases, (std::set<std::string>{"m", "S", "jsonlib"}));
  EXPECT_EQ(facts.star_imports, (std::vector<std::string>{".api"}));
  // Each entry gives module, imported name and bound name, for from-imports only; "import json as
  // jsonlib" gives none.
  EXPECT_EQ(facts.imported_names,
            (std::vector<unpacker::ImportedName>{{".", "models", "m"},
                                                 {"pkg.client", "Client", "Client"},
                                                 {"pkg.client", "Session", "S"}}));
  // Pairs the original name's range with the alias's range, e.g. "models" at 14 to 20 and "m" at
  // 24 to 25, for from-imports only.
  EXPECT_EQ(facts.aliased_imports,
            (std::vector<unpacker::AliasedImport>{{{0, 14, 0, 20}, {0, 24, 0, 25}},
                                                  {{2, 31, 2, 38}, {2, 42, 2, 43}}}));
  // Each range covers the list literal, from "[" to past "]", on both the plain and the augmented
  // assignment to __all__.
  EXPECT_EQ(facts.export_lists, (std::vector<TextRange>{{4, 10, 4, 20}, {5, 11, 5, 23}}));
  // A range covers the name inside its quotes (12 to 18 for "Client"), and the string "a b" gives
  // no entry.
  EXPECT_EQ(facts.listed_names,
            (std::vector<unpacker::ListedName>{{"Client", {4, 12, 4, 18}}, {"S", {5, 13, 5, 14}}}));
  // Names of classes and defs, including each overload and the stub-only def; assigned names such
  // as x and __all__ are absent.
  EXPECT_EQ(facts.declared_names, (std::vector<TextRange>{{7, 6, 7, 7},
                                                          {9, 8, 9, 9},
                                                          {11, 8, 11, 9},
                                                          {13, 8, 13, 9},
                                                          {16, 8, 16, 17},
                                                          {18, 6, 18, 7}}));
  // A callee is the last name of its dotted callee. On row 6 the outer call send comes before the
  // Client and dumps calls nested in it, and os.sep, which is not called, is absent. Decorators
  // follow as calls, typing.overload giving "overload".
  EXPECT_EQ(facts.called_names, (std::vector<TextRange>{{6, 13, 6, 17},
                                                        {6, 4, 6, 10},
                                                        {6, 26, 6, 31},
                                                        {8, 12, 8, 20},
                                                        {10, 5, 10, 13},
                                                        {12, 5, 12, 17},
                                                        {15, 5, 15, 13},
                                                        {17, 1, 17, 10}}))
      << "calls, then decorators applied";
  // Each path lists the ranges of its names, such as jsonlib then dumps, or models then Base from
  // the base list of class G.
  EXPECT_EQ(facts.attribute_paths,
            (std::vector<std::vector<TextRange>>{{{6, 18, 6, 25}, {6, 26, 6, 31}},
                                                 {{6, 32, 6, 34}, {6, 35, 6, 38}},
                                                 {{8, 5, 8, 11}, {8, 12, 8, 20}},
                                                 {{18, 8, 18, 14}, {18, 15, 18, 19}}}))
      << "Client().send starts at a call";
  // The stub names, then the implementation's name, then the implementation's range from its
  // @staticmethod decorator through "return x". stub_only has no implementation and gives no
  // entry.
  EXPECT_EQ(facts.overloads,
            (std::vector<unpacker::OverloadedFunction>{
                {{{9, 8, 9, 9}, {11, 8, 11, 9}}, {13, 8, 13, 9}, {12, 4, 14, 16}}}));
  // Each entry holds the name's range, the whole definition's range (G's starts at its decorator
  // on row 17), a flag and, for G, the last name of each positional base; the metaclass keyword is
  // left out.
  EXPECT_EQ(facts.top_level_definitions,
            (std::vector<unpacker::TopLevelDefinition>{
                {{7, 6, 7, 7}, {7, 0, 16, 36}, true},
                {{18, 6, 18, 7}, {17, 0, 18, 48}, true, {{18, 15, 18, 19}, {18, 21, 18, 26}}}}));
  EXPECT_EQ(facts.text, source);
  EXPECT_FALSE(source_facts(pool, "go", "package p\n").names_spelled);
  // A lone "\r" breaks the indexer's lines but not the parse tree's rows.
  const unpacker::SourceFacts old_mac = source_facts(pool, "python", "import os\rx = f()\r");
  // Apart from text, the result equals a default SourceFacts.
  EXPECT_EQ(old_mac, unpacker::SourceFacts{.text = "import os\rx = f()\r"});
}

TEST(SourceFacts, WhatTypeScriptCallsAndWhereTypesStand) {
  // Calls, `new`, decorators, tagged templates and optional calls are calls;
  // arguments, type uses and assignments are not. Where a type stands, a
  // name means a type; `typeof` takes a value.
  const std::string source =
      "import { a } from \"./m\";\n"
      "const x = new Client(a);\n"
      "x.send().then(f);\n"
      "@Component\n"
      "class C { @Input() v: T; }\n"
      "tag`t`;\n"
      "let h: Handler = a?.b();\n"
      "let g: ns.Shape<typeof x> = h;\n"
      "export { a as b };\n"
      "const { p } = { a, k: 1 };\n";
  syntax::ParserPool pool;
  const unpacker::SourceFacts facts = source_facts(pool, "typescript", source);
  // "new Client" counts, the outer then() comes before the send() it is called on, and the
  // decorators, the tag and the optional call's b follow. f, passed as an argument, is absent.
  EXPECT_EQ(facts.called_names, (std::vector<TextRange>{{1, 14, 1, 20},
                                                        {2, 9, 2, 13},
                                                        {2, 2, 2, 6},
                                                        {3, 1, 3, 10},
                                                        {4, 11, 4, 16},
                                                        {5, 0, 5, 3},
                                                        {6, 20, 6, 21}}));
  EXPECT_EQ(facts.import_statements, (std::vector<TextRange>{{0, 0, 0, 24}}));
  // The class name C, the annotations T and Handler, and only the last name of ns.Shape, since
  // typeof x names a value.
  EXPECT_EQ(facts.type_names,
            (std::vector<TextRange>{{4, 6, 4, 7}, {4, 22, 4, 23}, {6, 7, 6, 14}, {7, 10, 7, 15}}));
  // The range covers the braces, from "{" at 7 to past "}" at 17.
  EXPECT_EQ(facts.export_clauses, (std::vector<TextRange>{{8, 7, 8, 17}}));
  // A shorthand property of a literal, not of a destructuring pattern.
  EXPECT_EQ(facts.shorthand_properties, (std::vector<TextRange>{{9, 16, 9, 17}}));
  // A component rendered is called.
  EXPECT_EQ(source_facts(pool, "tsx", "const el = <View a={1} />;\n").called_names,
            (std::vector<TextRange>{{0, 12, 0, 16}}));
}

// Each shape a call takes names its callee: awaited, with type arguments,
// through optional chaining or a non-null assertion, `new` with type
// arguments, a method of `super`, a tagged template.
TEST(SourceFacts, EveryShapeOfACallNamesItsCallee) {
  const struct {
    std::string line;
    std::string callee;
  } cases[] = {
      {"await f<T>(x);", "f"},
      {"await f(x);", "f"},
      {"const r = await a.m<T, U>();", "m"},
      {"new X<T>();", "X"},
      {"a?.f();", "f"},
      {"a.b?.f<T>();", "f"},
      {"f!(1);", "f"},
      {"(await load<T>())();", "load"},
      {"f<T>`t`;", "f"},
      {"return await f<T>(x);", "f"},
  };
  syntax::ParserPool pool;
  for (const auto& c : cases) {
    // Wrapping the line in an async function makes await and return valid, and the two spaces of
    // indent put the line on row 1, shifted two characters.
    const std::string source = "async function g() {\n  " + c.line + "\n}\n";
    const unpacker::SourceFacts facts = source_facts(pool, "typescript", source);
    std::vector<std::string> callees;
    for (const TextRange& range : facts.called_names) {
      // Row 1 alone holds the line under test.
      if (range.start_line != 1) continue;
      callees.push_back(
          c.line.substr(range.start_character - 2, range.end_character - range.start_character));
    }
    // The callee need only appear among the names found, since "(await load<T>())()" also has an
    // outer call with no name.
    EXPECT_NE(std::find(callees.begin(), callees.end(), c.callee), callees.end())
        << c.line << " calls " << testing::PrintToString(callees);
  }
}

}  // namespace
}  // namespace dravik::foreman
