/*
 * Checks the two tests that tell built output from hand-written source: one by file name alone,
 * one by a file's first and last bytes. Each expectation pins one case, so a change to either rule
 * shows up as a named failing name or content.
 */
#include "dravik/server/built_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravik::server::detail {
namespace {

TEST(BuiltOutput, MinifiedNames) {
  EXPECT_TRUE(minified_name("axios.min.js"));
  EXPECT_TRUE(minified_name("jquery-3.7-min.js"));
  EXPECT_TRUE(minified_name("site.min.css"));
  EXPECT_FALSE(minified_name("admin.js"));
  // A bare "min.js" has no name before the marker, so it does not count, while a dash before "min"
  // counts as well as a dot.
  EXPECT_FALSE(minified_name("min.js"));
  EXPECT_FALSE(minified_name("README"));
}

// What a bundler or a minifier leaves, against what people write: a
// license comment opening a source file is no banner.
TEST(BuiltOutput, ContentsThatReadAsBuilt) {
  // Each case gives the start and end of a file's contents and whether together they should read
  // as built.
  struct Case {
    std::string head;
    std::string tail;
    bool built;
  };
  // One line of well over a thousand characters after the usual function opener stands for
  // minifier output.
  const std::string minified_line = "!function(e,t){" + std::string(1200, 'x') + "}";
  const std::vector<Case> cases = {
      {"/*! Axios v1.7.2 Copyright (c) 2024 Matt Zabriskie */\n'use strict';\n", "", true},
      {"/*!\n * express\n * Copyright(c) 2009-2013 TJ Holowaychuk\n */\n", "", false},
      {"/*! keep this comment */\nvar a = 1;\n", "", false},
      {"'use strict';\n" + minified_line + "\n", "", true},
      {"function f() {}\n", "}\n//# sourceMappingURL=index.js.map\n\n", true},
      {"function f() {}\n", "}\n/*# sourceMappingURL=data:application/json;base64,e30= */", true},
      {"function f() {}\n", "// see //# sourceMappingURL= in the docs\nf();\n", false},
      {"export function f() {\n  return 1;\n}\n", "export function f() {\n  return 1;\n}\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reads_as_built(c.head, c.tail), c.built) << c.head.substr(0, 60) << " | " << c.tail;
  }
}

}  // namespace
}  // namespace dravik::server::detail
