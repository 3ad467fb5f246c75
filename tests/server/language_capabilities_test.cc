/*
 * Tests the per-language report and the syntax-gap report built from one index run summary. A
 * shared summary describes a python repository with SCIP available, three languages and one
 * partially parsed file; each test derives its JSON and checks fields and notes.
 */
#include "dravik/server/language_capabilities.h"

#include <gtest/gtest.h>

namespace dravik::server {
namespace {

// 1660 parsed plus 1 partial make the 1661 files the gap notes count; each language entry gives
// its file count then its SCIP file count.
foreman::RunSummary summary_of_a_python_repository() {
  foreman::RunSummary summary;
  summary.repository_language = "python";
  summary.scip_state = "available";
  summary.counts.parsed = 1660;
  summary.counts.partial = 1;
  summary.languages = {{"python", 1200, 1190}, {"go", 300, 0}, {"typescript", 161, 0}};
  summary.partial = {1, {{"examples/schema.sql", "syntax error at line 3"}}};
  return summary;
}

TEST(LanguageCapabilities, EachLanguageSaysWhatItGetsAndWhyItLacksPreciseNavigation) {
  const Json languages = language_capabilities(summary_of_a_python_repository(), true, false);
  // One entry per language in the summary, in the same order, python first.
  ASSERT_EQ(languages.size(), 3u);
  EXPECT_EQ(languages[0], Json::parse(R"({"language": "python", "files": 1200,
      "declarations": true, "text": true, "semantic": false, "preciseNavigation": true,
      "scipFiles": 1190})"));
  struct Case {
    std::size_t index;
    std::string why;
  };
  // Go has no SCIP indexer at all; typescript has one, but only the repository's own language is
  // indexed.
  for (const Case& c : {Case{1, "no SCIP indexer reads go"},
                        Case{2,
                             "the repository is indexed as python and SCIP runs one indexer "
                             "per repository; --language typescript would choose it"}}) {
    const Json& entry = languages[c.index];
    EXPECT_EQ(entry["preciseNavigation"], false);
    EXPECT_EQ(entry["noScipReason"], c.why);
  }
}

TEST(SyntaxGaps, NameTheFilesAndWhatTheyMeanForAnAnswer) {
  foreman::RunSummary clean = summary_of_a_python_repository();
  clean.partial = {};
  // With no partial files the gap report is null.
  EXPECT_TRUE(syntax_gaps(clean).is_null());

  const Json gaps = syntax_gaps(summary_of_a_python_repository());
  EXPECT_EQ(gaps["partial"], Json::parse(R"({"count": 1, "files": [
      {"path": "examples/schema.sql", "reason": "syntax error at line 3"}]})"));
  EXPECT_EQ(gaps["failed"]["count"], 0);
  EXPECT_TRUE(gaps["note"].get<std::string>().starts_with("1 of 1661 files did not parse cleanly"))
      << gaps["note"];
  EXPECT_FALSE(gaps.contains("skipped"));

  // Files not read are gaps too, parse errors or not.
  foreman::RunSummary unread = clean;
  unread.counts.partial = 0;
  // The partial file becomes a skipped one, so the total stays 1661 and the note speaks of a file
  // not read.
  unread.counts.skipped = 1;
  unread.skipped = {1, {{"pipe.py", "not a regular file: a FIFO"}}};
  const Json skipped = syntax_gaps(unread);
  EXPECT_EQ(skipped["skipped"], Json::parse(R"({"count": 1, "files": [
      {"path": "pipe.py", "reason": "not a regular file: a FIFO"}]})"));
  EXPECT_EQ(skipped["note"],
            "1 of 1661 files was not read (see each one's reason) — no declarations, SCIP data or "
            "semantic chunks for it");
}

}  // namespace
}  // namespace dravik::server
