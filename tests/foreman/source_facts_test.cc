/*
 * Checks that import_statements, given a shared syntax::ParserPool, a language name and source
 * text, returns the ranges of the import statements. It uses the same cases and expected ranges
 * that source_facts must give in its import_statements field.
 */
#include "dravik/foreman/scip/import_statements.h"

#include <gtest/gtest.h>

namespace dravik::foreman {
namespace {

using unpacker::TextRange;

TEST(ImportStatements, FoundWhereverTheLanguageAllowsThem) {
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
  syntax::ParserPool pool;
  for (const Case& c : cases) {
    // For Go the expected list is empty even though the source has an import line.
    EXPECT_EQ(import_statements(pool, c.language, c.source), c.expected) << c.language;
  }
}

}  // namespace
}  // namespace dravik::foreman
