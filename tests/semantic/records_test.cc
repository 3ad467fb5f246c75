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

// The partial tables of one embedding come a minute after it began, then
// after doubling waits up to the longest, and a pass that starts the clock
// again (a newer snapshot followed) does not put the next one off.
TEST(RecordsTest, PartialTablesComeOnTheEmbeddingsScheduleAcrossPasses) {
  PartialTableSchedule schedule;
  schedule.start(100);
  struct Step {
    double now;
    bool due;
    bool install;  // install when due
    bool restart;  // a new pass starts the clock at `now` first
  };
  const Step steps[] = {
      {100, false, false, false},  {159, false, false, true},  {160, true, true, true},
      {279, false, false, false},  {280, true, true, false},   {519, false, false, true},
      {520, true, true, false},    {999, false, false, false}, {1000, true, true, false},
      {1959, false, false, false}, {1960, true, true, false},  {2919, false, false, false},
      {2920, true, false, false},
  };
  EXPECT_DOUBLE_EQ(schedule.due_in(130), 30);
  for (const Step& step : steps) {
    if (step.restart) schedule.start(step.now);
    EXPECT_EQ(schedule.due(step.now), step.due) << step.now;
    if (step.due && step.install) schedule.installed(step.now);
  }
  EXPECT_DOUBLE_EQ(schedule.due_in(2930), -10) << "overdue";

  PartialTableSchedule fixed;
  fixed.fix_wait(0);
  fixed.start(5);
  EXPECT_TRUE(fixed.due(5));
  fixed.installed(5);
  EXPECT_TRUE(fixed.due(5));
}

}  // namespace
}  // namespace dravik::semantic
