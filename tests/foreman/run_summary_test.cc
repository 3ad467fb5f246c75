// The lines a run ends with: what its snapshot holds, and every gap named
// with its reason.
#include "dravik/foreman/run_summary.h"

#include <gtest/gtest.h>

#include "dravik/declbase/schema.h"

namespace dravik::foreman {
namespace {

// A repository indexed as go with TypeScript beside it: neither gets SCIP,
// for different reasons, and nothing says it unless the summary does.
RunSummary go_with_typescript() {
  // These counts add up to the 15 files on the first summary line; skipped is zero and does not
  // appear in the breakdown, and unsupported reads as "without a grammar".
  RunSummary s;
  s.counts = {.parsed = 9, .partial = 2, .failed = 1, .skipped = 0, .unsupported = 3};
  s.declarations = 120;
  // Each entry is a language, its file count and the count of those with SCIP; zero covered files
  // puts both languages on the no-SCIP line with a reason each.
  s.languages = {{"go", 7, 0}, {"typescript", 5, 0}};
  // A count plus the first files with their reasons; an empty reason, as for a.go, prints the path
  // alone.
  s.partial = {2, {{"a.go", ""}, {"b.ts", "ERROR node at 3:1"}}};
  s.failed = {1, {{"c.go", "timeout"}}};
  s.repository_language = "go";
  // With SCIP unsupported, the repository's language is blamed on the lack of an indexer, and
  // typescript on the one-indexer-per-repository rule.
  s.scip_state = "unsupported";
  // Seven skips in no order come out with the two non-binary entries first and then the binaries
  // by path, stopping after five names with "and 2 more".
  s.text_search_skips = text_search_skips({{"z.bin", "binary"},
                                           {"a.bin", "binary"},
                                           {"gen/big.min.js", "over 2 MiB"},
                                           {"b.bin", "binary"},
                                           {"c.bin", "binary"},
                                           {"d.bin", "binary"},
                                           {"words.txt", "too many distinct trigrams"}});
  return s;
}

// No chunks are set here, so the semantic line says no table was built.
TEST(RunSummaryLines, NameWhatWasProducedAndEveryGapWithItsReason) {
  EXPECT_EQ(
      summary_lines("prom", go_with_typescript()),
      (std::vector<std::string>{
          "summary: prom: 15 files (9 parsed, 2 partial, 1 failed, 3 without a grammar), 120 "
          "declarations",
          "summary: no SCIP for go (7 files: no SCIP indexer reads go), typescript (5 files: the "
          "repository is indexed as go and SCIP runs one indexer per repository; --language "
          "typescript would choose it)",
          "summary: partial parses: 2 files — a.go, b.ts (ERROR node at 3:1)",
          "summary: failed parses: 1 file — c.go (timeout)",
          "summary: semantic: no table was built in this run",
          "summary: text search leaves out 7 files — gen/big.min.js (over 2 MiB), words.txt (too "
          "many distinct trigrams), a.bin (binary), b.bin (binary), c.bin (binary) and 2 more",
      }));
}

// Each SCIP state gives its own coverage line for the indexed language; with covered files above
// zero the line reads covered of total, here 3 of 4.
TEST(RunSummaryLines, CoverageOfTheIndexedLanguageAndWhyItIsMissing) {
  struct Case {
    std::string scip_state;
    std::int64_t scip_files;
    std::string scip_line;
  };
  // "available" with zero covered files is still a gap, blamed on the indexer leaving the files
  // out.
  const Case cases[] = {
      {"available", 3, "summary: SCIP: python 3 of 4 files"},
      {"available", 0, "summary: no SCIP for python (4 files: the indexer left them out)"},
      {"failed", 0, "summary: no SCIP for python (4 files: the SCIP attempt failed)"},
      {"disabled", 0,
       "summary: no SCIP for python (4 files: SCIP is switched off; --scip switches it on)"},
      {"unavailable", 0,
       "summary: no SCIP for python (4 files: a SCIP program is missing or too old)"},
  };
  for (const Case& c : cases) {
    RunSummary s;
    s.counts.parsed = 4;
    s.declarations = 1;
    s.languages = {{"python", 4, c.scip_files}};
    s.repository_language = "python";
    s.scip_state = c.scip_state;
    s.chunks = 17;
    // One dirty tracked file adds a fourth line; only its opening is compared, since rfind at
    // position 0 works as a prefix test.
    s.dirty = DirtyFiles{{"m.py"}};
    const auto lines = summary_lines("app", s);
    // There are four lines here: totals, SCIP, semantic and dirty. No partial, failed or
    // text-search line appears, because those are empty.
    ASSERT_EQ(lines.size(), 4u) << c.scip_state;
    EXPECT_EQ(lines[0], "summary: app: 4 files (4 parsed), 1 declarations");
    EXPECT_EQ(lines[1], c.scip_line);
    EXPECT_EQ(lines[2], "summary: semantic: 17 chunks");
    EXPECT_EQ(lines[3].rfind("summary: dirty work tree: 1 tracked file differs from HEAD (m.py) — "
                             "text search shows HEAD for it",
                             0),
              0u)
        << lines[3];
  }
}

// Read from a snapshot: out-of-scope files do not count, a file with a SCIP
// document counts once however many documents name it, and the named files
// stop at SUMMARY_PATHS_NAMED with the rest counted.
TEST(ReadRunSummary, CountsStatesDeclarationsCoverageAndFirstFiles) {
  // An in-memory database with the syntax schema and a documents table holding only the column the
  // reader queries.
  auto db = sqlite::Database::open(":memory:");
  db.exec(declbase::SYNTAX_SCHEMA);
  // a.py appears in two documents but must count once. elsewhere.py has no syntax_files row, and
  // vendor/x.py is out of scope, so neither counts.
  db.exec(
      "CREATE TABLE documents (id INTEGER PRIMARY KEY, relative_path TEXT);"
      "INSERT INTO documents (relative_path) VALUES ('a.py'), ('a.py'), ('elsewhere.py');"
      "INSERT INTO syntax_files (file_path, language, in_scope, state) VALUES "
      "('a.py', 'python', 1, 'parsed'), ('b.py', 'python', 1, 'parsed'), "
      "('vendor/x.py', 'python', 0, 'skipped'), ('README', NULL, 1, 'unsupported'), "
      "('s.sh', 'bash', 1, 'parsed');"
      "INSERT INTO syntax_symbols VALUES ('syntax:1', 'a.py', 'f', 'f', 'METHOD', NULL, "
      "0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1);");
  // Inserted from p7 down to p1, so the named files follow path order rather than insertion order;
  // only p1 carries a reason.
  for (int i = 7; i >= 1; --i) {
    const std::string row =
        "INSERT INTO syntax_files (file_path, language, in_scope, state, "
        "reason) VALUES ('p" +
        std::to_string(i) + ".py', 'python', 1, 'partial', " + (i == 1 ? "'why'" : "NULL") + ")";
    db.exec(row.c_str());
  }
  const RunSummary s = read_run_summary(db);
  // Parsed is 3 (a.py, b.py, s.sh); the skipped vendor file is out of scope and adds nothing.
  EXPECT_EQ(s.counts, (declbase::CoverageCounts{.parsed = 3, .partial = 7, .unsupported = 1}));
  EXPECT_EQ(s.declarations, 1);
  // Python has 9 files, a.py, b.py and p1.py to p7.py, but only a.py has a SCIP document, so
  // coverage is 1. README has no language and is in no entry.
  EXPECT_EQ(s.languages, (std::vector<LanguageFiles>{{"python", 9, 1}, {"bash", 1, 0}}));
  EXPECT_EQ(s.partial.count, 7);
  // Five are named, p1 to p5. A NULL reason reads as an empty string.
  EXPECT_EQ(s.partial.first,
            (std::vector<std::pair<std::string, std::string>>{
                {"p1.py", "why"}, {"p2.py", ""}, {"p3.py", ""}, {"p4.py", ""}, {"p5.py", ""}}));
  EXPECT_EQ(s.failed, NamedFiles{});
  // Seven partial files name five, p1 with its reason, and count the other two as "and 2 more".
  EXPECT_EQ(
      summary_lines("x", s)[3],
      "summary: partial parses: 7 files — p1.py (why), p2.py, p3.py, p4.py, p5.py and 2 more");
}

}  // namespace
}  // namespace dravik::foreman
