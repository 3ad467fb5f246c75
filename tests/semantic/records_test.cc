#include "dravik/semantic/records.h"

#include <gtest/gtest.h>

namespace dravik::semantic {
namespace {

TEST(RecordsTest, IdentityAndReportDefaults) {
  TableIdentity stored{"m", "rev", "q: ", "d: ", 0};
  TableIdentity current{"m", "rev", "q: ", "d: ", 2};
  EXPECT_NE(stored, current);
  current.content_format = 0;
  EXPECT_EQ(stored, current);

  SemanticIndexReport report;
  report.rows = 3;
  report.files = 1;
  EXPECT_TRUE(report.skipped.empty());
  EXPECT_FALSE(report.truncated || report.token_stats || report.prefix_warning);

  EXPECT_STREQ(no_semantic_index("app").what(),
               "no semantic index for app — run dravik reindex app");
}

TEST(RecordsTest, ZoektSyntaxIsRecognised) {
  struct Case {
    const char* query;
    bool zoekt;
  };
  const Case cases[] = {
      {"sym:Foo", true},
      {"lang:go parse", true},
      {"where is repo:x", true},
      {"c:main", true},
      {"find l:rust", true},
      {"say \"hi\"", true},
      {"call(x)", true},
      {"tail)", true},
      {"Sym:Foo", false},
      {"xsym:Foo", false},
      {"foo:bar", false},
      {"how are tokens refreshed", false},
      // A negated word or field: "(login or -notes)" would match every file
      // without "notes".
      {"login -notes", true},
      {"-f:test login", true},
      {"x-ray - and i-node", false},
      {"trailing -", false},
      {"tabbed\tsym:Foo", true},
      {"sym:", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_zoekt_syntax(c.query), c.zoekt) << c.query;
  }
}

}  // namespace
}  // namespace dravik::semantic
