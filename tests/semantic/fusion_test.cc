#include "dravik/semantic/runtime/fusion.h"

#include <gtest/gtest.h>

#include "dravik/semantic/lexical_query.h"

namespace dravik::semantic {
namespace {

using namefinder::SymbolHit;
using search::ZoektHit;
using symbols::DescriptorKind;

VectorRow chunk(const std::string& path, int start, int end, const std::string& symbol = "") {
  VectorRow row;
  row.file_path = path;
  row.start_line = start;
  row.end_line = end;
  row.symbol_name = symbol;
  row.content = "body of " + path;
  return row;
}

ZoektHit line(const std::string& path, int number) {
  return ZoektHit{"app", path, number, "line " + std::to_string(number), ""};
}

SymbolHit symbol(const std::string& path, int start, int end, const std::string& dotted) {
  return SymbolHit{path, start, end, dotted, DescriptorKind::METHOD, "s m app 1 " + dotted + "()."};
}

using Sources = std::vector<std::string>;

TEST(FusionTest, TheWorkedExample) {
  const std::vector<VectorRow> rows = {chunk("a.py", 1, 10, "A"), chunk("b.py", 1, 10, "B")};
  auto hits = reciprocal_rank_fusion("app", rows, {line("b.py", 4), line("c.py", 7)},
                                     {symbol("a.py", 2, 3, "a.A.run")});
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], (FusedHit{"app", "a.py", 1, 10, "A", "body of a.py", 0.03278688524590164,
                               Sources{"vector", "symbol"}}));
  EXPECT_EQ(hits[1], (FusedHit{"app", "b.py", 1, 10, "B", "body of b.py", 0.03252247488101534,
                               Sources{"vector", "zoekt"}}));
  EXPECT_EQ(hits[2], (FusedHit{"app", "c.py", 7, 7, std::nullopt, "line 7", 0.016129032258064516,
                               Sources{"zoekt"}}));
}

TEST(FusionTest, HitsFoldOnlyIntoTheFirstChunkThatHoldsTheirLine) {
  const std::vector<VectorRow> rows = {chunk("a.py", 5, 9), chunk("a.py", 1, 20)};
  // The first and last lines of the narrow chunk fold into it, the same line
  // of another file does not; line 15 only the wide chunk holds; a
  // definition starting before the narrow chunk and ending inside it folds
  // into the wide one, which holds its first line.
  auto hits = reciprocal_rank_fusion(
      "app", rows, {line("a.py", 5), line("a.py", 9), line("z.py", 5), line("a.py", 15)},
      {symbol("a.py", 3, 6, "a.f")});
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].start_line, 1);
  EXPECT_EQ(hits[0].score, 1.0 / 62 + 1.0 / 64 + 1.0 / 61);  // vector 2, zoekt 4, symbol 1
  EXPECT_EQ(hits[0].sources, (Sources{"vector", "zoekt", "symbol"}));
  EXPECT_EQ(hits[0].symbol_name, "") << "a folded symbol leaves the chunk's fields";
  EXPECT_EQ(hits[1].start_line, 5);
  EXPECT_EQ(hits[1].score, 1.0 / 61 + 1.0 / 61) << "its best zoekt line, once";
  EXPECT_EQ(hits[1].sources, (Sources{"vector", "zoekt"}));
  EXPECT_EQ(hits[2],
            (FusedHit{"app", "z.py", 5, 5, std::nullopt, "line 5", 1.0 / 63, Sources{"zoekt"}}));
}

TEST(FusionTest, AClassNamedCreditsItsPartNearestTheQuery) {
  // A class over lines 30-60 in three chunks; the vector leg ranks its second
  // method first among them, and another file's chunk above all.
  const std::vector<VectorRow> rows = {chunk("o.py", 1, 9), chunk("m.py", 42, 50, "find"),
                                       chunk("m.py", 30, 40, "add"), chunk("m.py", 55, 70, "next")};
  auto hits = reciprocal_rank_fusion("app", rows, {}, {symbol("m.py", 30, 60, "m.Manager")});
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].symbol_name, "find");
  EXPECT_EQ(hits[0].sources, (Sources{"vector", "symbol"}));
  // Without a vector row inside it, the chunk holding its first line.
  auto outside = reciprocal_rank_fusion("app", {chunk("m.py", 25, 45, "wide")}, {},
                                        {symbol("m.py", 30, 60, "m.Manager")});
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_EQ(outside[0].sources, (Sources{"vector", "symbol"}));
}

TEST(FusionTest, AClassNamedCreditsItsMethodThatTheQuestionsOtherWordsName) {
  // "what does Manager return when no password is stored": a class over
  // lines 30-90; the vector leg ranks its head first among its chunks.
  const std::vector<VectorRow> rows = {chunk("m.py", 30, 40, "Manager"),
                                       chunk("m.py", 42, 50, "add_password"),
                                       chunk("m.py", 52, 60, "findUserPassword")};
  const SymbolHit manager = symbol("m.py", 30, 90, "m.Manager");
  const std::vector<std::string> words = {"return", "password", "stored"};
  struct Case {
    std::vector<VectorRow> rows, file_chunks;
    std::vector<std::string> words;
    std::string credited;
  };
  const Case cases[] = {
      // The first vector row whose name says a word of the question.
      {rows, {}, words, "add_password"},
      {{rows[0], rows[2]}, {}, words, "findUserPassword"},
      // A method the vector leg missed, from the table's chunks of the file.
      {{rows[0]}, {chunk("m.py", 62, 70, "HTTPPasswordLookup")}, words, "HTTPPasswordLookup"},
      // Words inside a name's parts say nothing ("passwords" is no "password").
      {{rows[0], rows[2]}, {}, {"passwords", "user password"}, "Manager"},
      // Without such a name, the part the vector leg found nearest.
      {rows, {}, {"stored"}, "Manager"},
      // The name that says the most of the question's words, an abbreviation
      // ("param" of "parameter") counting, though the vector leg ranks
      // another first.
      {{rows[0], chunk("m.py", 62, 70, "getAllDecodedParams"),
        chunk("m.py", 72, 80, "getDecodedParam")},
       {},
       {"percent", "decoded", "parameter", "values"},
       "getDecodedParam"},
  };
  for (const Case& c : cases) {
    const auto hits = reciprocal_rank_fusion("app", c.rows, {}, {manager}, c.file_chunks, c.words);
    const auto credited = std::find_if(hits.begin(), hits.end(), [](const FusedHit& hit) {
      return std::find(hit.sources.begin(), hit.sources.end(), "symbol") != hit.sources.end();
    });
    ASSERT_NE(credited, hits.end());
    EXPECT_EQ(credited->symbol_name, c.credited) << c.words.front();
    EXPECT_EQ(hits.size(), c.rows.size() + (c.credited == "HTTPPasswordLookup" ? 1 : 0))
        << "one entry per chunk";
  }
}

TEST(FusionTest, ALineHitLiftsTheChunkThatHoldsItWhenTheVectorLegMissedIt) {
  const std::vector<VectorRow> rows = {chunk("a.py", 1, 10, "A")};
  // The table's chunks of m.py: a class, and the method inside it that the
  // question's code term names; nothing holds line 90.
  const std::vector<VectorRow> file_chunks = {chunk("m.py", 1, 60, "Merger"),
                                              chunk("m.py", 20, 34, "merge_for_path")};
  auto hits =
      reciprocal_rank_fusion("app", rows, {line("m.py", 21), line("m.py", 25), line("m.py", 90)},
                             {symbol("m.py", 20, 34, "m.Merger.merge_for_path")}, file_chunks);
  ASSERT_EQ(hits.size(), 3u) << "the method is one entry, not a chunk, a line and a symbol";
  EXPECT_EQ(hits[0], (FusedHit{"app", "m.py", 20, 34, "merge_for_path", "body of m.py",
                               1.0 / 61 + 1.0 / 61, Sources{"zoekt", "symbol"}}));
  EXPECT_EQ(hits[1].file_path, "a.py");
  EXPECT_EQ(hits[2],
            (FusedHit{"app", "m.py", 90, 90, std::nullopt, "line 90", 1.0 / 63, Sources{"zoekt"}}));
  // A vector row that holds the line takes it before any table chunk.
  hits = reciprocal_rank_fusion("app", {chunk("m.py", 1, 60, "Merger")}, {line("m.py", 21)}, {},
                                file_chunks);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].sources, (Sources{"vector", "zoekt"}));
}

TEST(FusionTest, StandAloneEntriesJoinByKeyAndKeepTheFirstRow) {
  auto hits =
      reciprocal_rank_fusion("app", {}, {line("c.py", 3), line("c.py", 3), line("d.py", 1)},
                             {symbol("c.py", 3, 3, "c.one_liner"), symbol("e.py", 1, 2, "e.f")});
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].content, "line 3") << "the zoekt row came first";
  EXPECT_EQ(hits[0].symbol_name, std::nullopt);
  EXPECT_DOUBLE_EQ(hits[0].score, 1.0 / 61 + 1.0 / 61) << "zoekt once, symbol once";
  EXPECT_EQ(hits[0].sources, (Sources{"zoekt", "symbol"}));
  // d.py (zoekt rank 3) and e.py (symbol rank 2): the higher score first.
  EXPECT_EQ(hits[1].file_path, "e.py");
  EXPECT_EQ(hits[2].file_path, "d.py");

  // Equal scores keep insertion order: vector rows, then zoekt, then symbols.
  hits = reciprocal_rank_fusion("app", {chunk("v.py", 1, 2)}, {line("z.py", 1)},
                                {symbol("s.py", 1, 1, "s")});
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].file_path, "v.py");
  EXPECT_EQ(hits[1].file_path, "z.py");
  EXPECT_EQ(hits[2].file_path, "s.py");
  EXPECT_EQ(hits[0].score, 1.0 / 61);
  EXPECT_TRUE(reciprocal_rank_fusion("app", {}, {}, {}).empty());
}

TEST(FusionTest, OneSourceCreditsAnEntryOnceWithItsBestRank) {
  // A test chunk with many matching lines must not outrank the nearest
  // chunk that one line of each other signal agrees with.
  const std::vector<VectorRow> rows = {chunk("auth.py", 10, 30), chunk("test_auth.py", 1, 80)};
  std::vector<ZoektHit> lines = {line("x.py", 1), line("x.py", 2)};
  for (int n = 3; n <= 40; ++n) lines.push_back(line("test_auth.py", n));
  lines[6] = line("auth.py", 15);  // rank 7
  auto hits = reciprocal_rank_fusion("app", rows, lines, {symbol("auth.py", 12, 20, "auth.login")});
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].file_path, "auth.py");
  EXPECT_EQ(hits[0].score, 1.0 / 61 + 1.0 / 67 + 1.0 / 61);
  EXPECT_EQ(hits[0].sources, (Sources{"vector", "zoekt", "symbol"}));
  EXPECT_EQ(hits[1].file_path, "test_auth.py");
  EXPECT_EQ(hits[1].score, 1.0 / 62 + 1.0 / 63)
      << "the zoekt lines of ranks 3 to 40 (7 aside) count once, as rank 3";
  EXPECT_EQ(hits[1].sources, (Sources{"vector", "zoekt"}));
}

TEST(FusionTest, RowsOfOneKeyCountOnceAndContentIsCutByCodePoints) {
  VectorRow first = chunk("a.py", 1, 2, "f");
  first.content = std::string(499, 'x') + "éé";  // 501 code points
  VectorRow second = chunk("a.py", 1, 2, "other");
  second.content = "";
  const std::vector<VectorRow> rows = {first, second};
  auto hits = reciprocal_rank_fusion("app", rows, {}, {}, {}, {}, 0);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].score, 1.0 / 1) << "the vector leg too is one vote";
  EXPECT_EQ(hits[0].symbol_name, "f") << "the better-ranked row shows";
  EXPECT_EQ(hits[0].content, std::string(499, 'x') + "é");
  EXPECT_EQ(rows[0].content.size(), 503u) << "inputs are untouched";
}

TEST(LexicalQueryTest, QuestionsAreToldFromQueriesWrittenForZoekt) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"sym:Parser", false},
      {"find lang:go parsers", false},
      {"where is f:main.go and its tests", false},
      {"\"hello world\"", false},
      {"call(x) twice", false},
      {"login -goes", false},
      {"(login or check_password)", false},
      {"parse_config", false},
      {"the parser", false},
      {"where is the config parsed", true},
      {"How are tokens refreshed?", true},
      {"Config.load reads files", true},
      // Names set apart as code keep a question a question.
      {"what does `reactive()` do", true},
      {"when does \"emit\" run", true},
      {"what is 'ref' for", true},
      // Punctuation, quotes and parentheses in prose leave it prose.
      {"what does reactive(obj) do", true},
      {"how is a counter incremented by +1 (no value given)", true},
      {"why does \"a+b\" fail to parse", true},
      {"what does the -v option do", true},
  };
  for (const auto& [query, natural] : cases) {
    EXPECT_EQ(reads_as_natural_language(query), natural) << query;
  }
}

TEST(LexicalQueryTest, TheRepositoryFilterIsAnchoredEscapedAndTheQueryGrouped) {
  EXPECT_EQ(zoekt_repo_query("my.repo", zoekt_any_of({"config", "parsed"})),
            "r:^my\\x{2e}repo$ ( (config or parsed) )");
  EXPECT_EQ(zoekt_any_of({"emit"}), "emit");
  EXPECT_EQ(zoekt_any_of({"config.load", "$ref", "a+b", "(x)"}),
            "(config\\.load or \\$ref or a\\+b or \\(x\\))");
  EXPECT_EQ(zoekt_any_of({}), "");
  EXPECT_EQ(zoekt_repo_query("app", "foo) or (r:other"), "r:^app$ ( foo) or (r:other )")
      << "what a query still widens, the search drops by repository";
  EXPECT_EQ(zoekt_repo_query("app", ""), "r:^app$");
  EXPECT_EQ(zoekt_repo_query("app", "  "), "r:^app$");
}

}  // namespace
}  // namespace dravik::semantic
