#include "dravik/semantic/code_terms.h"

#include <gtest/gtest.h>

#include <tuple>

#include "dravik/semantic/runtime/word_rarity.h"
#include "scratch.h"

namespace dravik::semantic {
namespace {

using Terms = std::vector<std::string>;

TEST(CodeTermsTest, OnlyWordsSpelledLikeCodeCount) {
  struct Case {
    std::string query;
    Terms terms;
  };
  const Case cases[] = {
      {"where is the user password checked", {}},
      {"how does raw_decode report errors", {"raw_decode"}},
      {"what calls Config.load and $ref", {"config.load", "$ref"}},
      {"where does HTTPResponse read the status line", {"httpresponse"}},
      {"how does OutputString format a cookie", {"outputstring"}},
      {"convert http2time dates to utf8", {"http2time", "utf8"}},
      // Acronyms, capitals and hyphens of prose are no code.
      {"escape JSON as ASCII for the Crawl-delay line", {}},
      {"split URLs and IDs out of the HTTPResponse", {"httpresponse"}},
      {"byte ranges for UTF-8 and SHA-256 in sha256", {"sha256"}},
      // Too short or a stop word, as for the search tokens; repeats once.
      {"is _x in ...x.y... or X.Y", {"x.y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(code_terms(c.query), c.terms) << c.query;
}

TEST(CodeTermsTest, RareDeclaredNamesAndNamesWrittenAsCodeCount) {
  const DeclaredName declared = [](std::string_view word) {
    return word == "emit" || word == "inject" || word == "update" || word == "Watcher" ||
           word == "node" || word == "walk" || word == "traverse" || word == "alternation" ||
           word == "every";
  };
  // Every declared word but "update" and "node" is rare here.
  const RareWords rare = [](const std::vector<std::string>& words, std::size_t) {
    std::vector<std::string> kept;
    for (const std::string& word : words) {
      if (word != "update" && word != "node") kept.push_back(word);
    }
    return kept;
  };
  struct Case {
    std::string query;
    Terms terms;
  };
  const Case cases[] = {
      {"how does emit validate its arguments", {"emit"}},
      {"where do inject and provide meet", {"inject"}},
      // Names are matched with their case.
      {"Emit events and watch a Watcher", {"watcher"}},
      // A common word counts only when written as code.
      {"how do I update the node", {}},
      {"what does `update` do", {"update"}},
      {"when is update() called", {"update"}},
      {"what does 'provide' give", {"provide"}},
      {"what does \"provide\" give", {"provide"}},
      // An apostrophe marks nothing.
      {"the store doesn't keep the watcher's state", {}},
      // A word of the language opening the question is its verb, a lower-case
      // word after "a" or "an" a noun: neither names code.
      {"traverse the tree and emit its nodes", {"emit"}},
      {"what does traverse visit first", {"traverse"}},
      {"`traverse` the tree", {"traverse"}},
      {"lift the common prefix out of an alternation", {}},
      {"where does alternation lift the common prefix", {"alternation"}},
      {"inject a value, then emit an inject event", {"emit"}},
      // A common English word is none, however rare its declaration, unless
      // written as code.
      {"recursively visit every property of an object", {}},
      {"what does walk visit first", {}},
      {"which code runs for every element of a reactive array", {}},
      {"what does `every` check", {"every"}},
      {"when is every() called", {"every"}},
  };
  for (const Case& c : cases) EXPECT_EQ(code_terms(c.query, declared, rare), c.terms) << c.query;
  EXPECT_EQ(code_terms("how does emit work", declared), Terms{})
      << "without a measure of rarity no plain word counts";
}

TEST(CodeTermsTest, ACommonEnglishWordThatNamesADeclarationIsNoCodeTerm) {
  // A repository whose chunks say "node" often and "flock" once; it declares
  // both (`type node struct`, `func flock`).
  testkit::ScratchDir dir;
  SemanticStore store(dir / "lancedb");
  std::vector<VectorRow> rows;
  for (int i = 0; i < 10; ++i) {
    VectorRow row;
    row.file_path = "f" + std::to_string(i) + ".go";
    row.start_line = 1;
    row.end_line = 3;
    row.content = i < 5 ? "func walk(n *node) {\n\tvisit(n.Left)\n}" : "func open() {}";
    row.vector = {1, 0};
    row.model_name = "m";
    row.model_revision = "r";
    rows.push_back(row);
  }
  rows[9].content = "func flock(fd int) error {\n\treturn syscall.Flock(fd, LOCK_EX)\n}";
  store.overwrite("app", rows);
  const DeclaredName declared = [](std::string_view word) {
    return word == "node" || word == "flock";
  };
  EXPECT_EQ(code_terms("how does a node hold the file flock", declared, rare_words(store, "app")),
            Terms{"flock"});
  EXPECT_EQ(code_terms("which node takes the flock", declared, rare_words(store, "other")),
            (Terms{"node", "flock"}))
      << "no rows hold a word of an empty table";
}

// A question names `urlopen`, which eight chunks in a hundred call; the
// repository's jargon `glob` is in twenty, and the English `node` in eight.
TEST(CodeTermsTest, ANameTheVocabularyCutsIntoPiecesMayBeLessRareThanAnEnglishWord) {
  testkit::ScratchDir dir;
  SemanticStore store(dir / "lancedb");
  std::vector<VectorRow> rows(100);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].file_path = "lib/m" + std::to_string(i) + ".py";
    rows[i].content = "def f():\n    return " + std::string(i < 8 ? "urlopen(node)" : "None");
    if (i >= 80) rows[i].content = "def glob(pattern): pass";
    rows[i].vector = {1, 0};
    rows[i].model_name = "m";
    rows[i].model_revision = "r";
  }
  store.overwrite("app", rows);
  const DeclaredName declared = [](std::string_view word) {
    return word == "urlopen" || word == "glob" || word == "node";
  };
  const WholeWord whole = [](std::string_view word) { return word == "node"; };
  const RareWords rare = rare_words(store, "app");
  EXPECT_EQ(code_terms("which opener does urlopen use for a node glob", declared, rare, whole),
            Terms{"urlopen"});
  EXPECT_EQ(code_terms("which opener does urlopen use for a node glob", declared, rare), Terms{})
      << "without the vocabulary every word is taken for English";
  EXPECT_EQ(code_terms("urlopen ignores the proxy for a node", declared, rare, whole),
            Terms{"urlopen"})
      << "a name opening the question is no verb of the language";
  for (const char* verb : {"urlopen a page through the node glob", "urlopen the node glob"}) {
    EXPECT_EQ(code_terms(verb, declared, rare, whole), Terms{})
        << verb << ": an opening word that an article follows is a verb";
  }
  EXPECT_EQ(code_terms("which opener does urlopen use", declared, {}, whole), Terms{})
      << "without a measure of rarity no plain word counts";
}

// Plurals and compounds of words of the language, and abbreviations of prose
// in capitals, are cut into pieces, yet read as English: as rare as an
// English word must they be to count. Here every declared word is held by
// one chunk in twenty.
TEST(CodeTermsTest, APluralACompoundOrAnAbbreviationIsRareOnlyAsAnEnglishWord) {
  const DeclaredName declared = [](std::string_view word) {
    return word == "ids" || word == "checksum" || word == "websocket" || word == "urlopen" ||
           word == "putrequest" || word == "URL";
  };
  const RareWords rare = [](const std::vector<std::string>& words, std::size_t share) {
    return share == PIECED_ROW_SHARE ? words : std::vector<std::string>{};
  };
  const WholeWord whole = [](std::string_view word) {
    return word == "id" || word == "check" || word == "sum" || word == "web" || word == "socket" ||
           word == "put" || word == "request";
  };
  struct Case {
    std::string query;
    Terms terms;
  };
  const Case cases[] = {
      {"how are ids of deleted rows reused", {}},
      {"where is the checksum of a block verified", {}},
      {"close the websocket when the peer is gone", {}},
      {"which opener does urlopen use", {"urlopen"}},
      {"when does putrequest add the host header", {}},
      {"walk the routing tree, capturing URL parameters", {}},
      // Written as code, any of them counts.
      {"where are `ids` reused", {"ids"}},
      {"where is `URL` set", {"url"}},
      {"when does putrequest() add the host header", {"putrequest"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_terms(c.query, declared, rare, whole), c.terms) << c.query;
  }
  EXPECT_EQ(word_parts("ids"), Terms{"id"});
  EXPECT_EQ(word_parts("webhook"), (Terms{"web", "hook", "webh", "ook"}));
}

TEST(CodeTermsTest, RareMeansAtMostOneRowInTheShareOrAFewInASmallTable) {
  const std::tuple<std::size_t, std::size_t, std::size_t, bool> cases[] = {
      {1, 1, 100, true},        {3, 10, 100, true},    {4, 10, 100, false},
      {3, 399, 100, true},      {4, 399, 100, false},  {10, 1000, 100, true},
      {11, 1000, 100, false},   {0, 0, 100, true},     {200, 20000, 100, true},
      {201, 20000, 100, false}, {100, 1000, 10, true}, {101, 1000, 10, false},
  };
  for (const auto& [holding, rows, share, rare] : cases) {
    EXPECT_EQ(is_rare(holding, rows, share), rare) << holding << " of " << rows << " by " << share;
  }
}

TEST(CodeTermsTest, HyphenatedWordsAlsoMatchNamesByTheirParts) {
  struct Case {
    std::string query;
    Terms terms;
    Terms words;
  };
  const Case cases[] = {
      {"in HonoRequest, where are percent-decoded parameter values produced",
       {"honorequest"},
       {"percent-decoded", "percent", "decoded", "parameter", "values", "produced"}},
      {"read the key/value pairs of a url-encoded form",
       {},
       {"read", "key", "value", "pairs", "url-encoded", "url", "encoded", "form"}},
      // A part said before, or a code term, comes once or not at all.
      {"decoded or re-decoded by raw_decode", {"raw_decode"}, {"decoded", "re-decoded", "re"}},
  };
  for (const Case& c : cases) EXPECT_EQ(name_matching_words(c.query, c.terms), c.words) << c.query;
}

TEST(CodeTermsTest, MentionsIgnoreCase) {
  EXPECT_TRUE(mentions_any("class HTTPResponse:", {"httpresponse"}));
  EXPECT_FALSE(mentions_any("def read(self):", {"httpresponse", "raw_decode"}));
  EXPECT_FALSE(mentions_any("anything", {}));
}

}  // namespace
}  // namespace dravik::semantic
