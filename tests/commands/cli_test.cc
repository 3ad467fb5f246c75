/*
 * Drives parse_arguments and run_main with stdout and stderr captured. It checks the Options
 * parsed for each subcommand, exit status 2 with usage on stderr for bad input, and status 0 with
 * usage on stdout for help. It also checks that every argument in each help screen carries help
 * text and that removed options are refused with their replacement named.
 */
#include "dravik/commands/cli.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dravik::commands {
namespace {

struct Parsed {
  std::optional<Options> options;
  int status;
  std::string out;
  std::string err;
};

// Both streams are captured around a single parse, so each case sees only its own output.
Parsed parse(const std::vector<std::string>& argv) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ParseResult r = parse_arguments(argv);
  Parsed p{r.options, r.exit_status, testing::internal::GetCapturedStdout(),
           testing::internal::GetCapturedStderr()};
  return p;
}

// For --scip the last spelling wins in either order, and absence leaves nullopt, which is distinct
// from false. Repeating --semantic is accepted, but mixing it with --no-semantic is a usage error,
// as a case below shows.
TEST(ParseArguments, TriStateFlagsKeepTheLastSpellingAndAbsence) {
  EXPECT_EQ(parse({"index", ".", "--scip", "--no-scip"}).options->scip, false);
  EXPECT_EQ(parse({"index", ".", "--no-scip", "--scip"}).options->scip, true);
  EXPECT_EQ(parse({"index", "."}).options->scip, std::nullopt);
  EXPECT_EQ(parse({"reindex", "s", "--no-semantic"}).options->semantic, false);
  EXPECT_EQ(parse({"reindex", "s", "--semantic", "--semantic"}).options->semantic, true);
  EXPECT_EQ(parse({"watch", ".", "--scip"}).options->scip, true);
}

TEST(ParseArguments, FieldsAndValuesWhenOmitted) {
  // --semantic-include accumulates in order from both the separate and the "=" forms. Omitted, it
  // stays nullopt rather than becoming an empty list.
  auto index = parse({"index", "repo", "--semantic-include", "a", "--semantic-include=b",
                      "--language", "swift", "--slug", "s"});
  ASSERT_TRUE(index.options);
  EXPECT_EQ(index.options->command, "index");
  EXPECT_EQ(index.options->path, "repo");
  EXPECT_EQ(index.options->semantic_include, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(index.options->language, "swift");
  EXPECT_EQ(index.options->slug, "s");
  EXPECT_TRUE(index.options->offer_semantic);

  auto plain = parse({"index", "."}).options;
  EXPECT_EQ(plain->semantic_include, std::nullopt);
  EXPECT_EQ(plain->slug, std::nullopt);

  auto watch = parse({"watch", "."}).options;
  EXPECT_DOUBLE_EQ(watch->debounce, 5.0);
  EXPECT_EQ(watch->slug, std::nullopt);
  EXPECT_EQ(watch->language, std::nullopt);
  // watch does not offer semantic indexing, while index does.
  EXPECT_FALSE(watch->offer_semantic);
  EXPECT_DOUBLE_EQ(parse({"watch", ".", "--debounce", "0.25"}).options->debounce, 0.25);

  auto dashboard = parse({"dashboard"}).options;
  EXPECT_EQ(dashboard->port, std::nullopt);
  EXPECT_FALSE(dashboard->no_open);
  auto dashboard2 = parse({"dashboard", "--port", "7000", "--no-open"}).options;
  EXPECT_EQ(dashboard2->port, 7000);
  EXPECT_TRUE(dashboard2->no_open);

  EXPECT_EQ(parse({"status", "x"}).options->slug, "x");
  // "--" ends option parsing, so "-odd" is taken as the slug.
  EXPECT_EQ(parse({"forget", "--", "-odd"}).options->slug, "-odd");
}

TEST(ParseArguments, UsageErrorsExitTwoOnStderr) {
  // Failures covered: a missing or unknown command, a missing or extra positional, an unknown
  // flag, a flag without its value, a language in the wrong case, conflicting semantic flags, an
  // option that watch does not take, a debounce that is not a finite non-negative number in range,
  // a non-integer port, a flag that list lacks, and an option placed before the command.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"index"},
      {"status"},
      {"index", ".", "--bogus"},
      {"index", ".", "extra"},
      {"index", ".", "--slug"},
      {"index", ".", "--language", "Python"},
      {"reindex", "s", "--semantic", "--no-semantic"},
      {"watch", ".", "--semantic-include", "x"},
      {"watch", ".", "--debounce", "soon"},
      {"watch", ".", "--debounce", "nan"},
      {"watch", ".", "--debounce", "inf"},
      {"watch", ".", "--debounce", "-1"},
      {"watch", ".", "--debounce", "1e300"},
      {"dashboard", "--port", "abc"},
      {"list", "--scip"},
      {"--verbose", "list"},
  };
  for (const auto& argv : cases) {
    auto p = parse(argv);
    SCOPED_TRACE(testing::PrintToString(argv));
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.status, 2);
    EXPECT_TRUE(p.out.empty());
    EXPECT_NE(p.err.find("usage: dravik"), std::string::npos);
  }
  // With no arguments at all, the message names the missing command.
  EXPECT_NE(parse({}).err.find("required: command"), std::string::npos);
}

TEST(ParseArguments, HelpGoesToStdoutWithStatusZero) {
  // Help wins even after an unknown flag, as in "dashboard --bogus -h".
  for (const auto& argv : std::vector<std::vector<std::string>>{{"--help"},
                                                                {"-h"},
                                                                {"index", "--help"},
                                                                {"watch", "-h"},
                                                                {"dashboard", "--bogus", "-h"}}) {
    auto p = parse(argv);
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.status, 0);
    EXPECT_TRUE(p.err.empty());
    EXPECT_NE(p.out.find("usage: dravik"), std::string::npos);
  }
  auto top = parse({"--help"}).out;
  EXPECT_NE(top.find("watch a repo and debounce-reindex on change"), std::string::npos);
  auto index = parse({"index", "-h"}).out;
  EXPECT_NE(index.find("--scip, --no-scip"), std::string::npos);
  EXPECT_NE(index.find("--semantic-include PATH"), std::string::npos);
}

// Each argument of each subcommand's help says what it is: its help text
// follows on its line, or on the next one past the column.
TEST(ParseArguments, EveryArgumentHasHelp) {
  // A line starting with exactly two spaces is an argument entry. Its help must follow on the same
  // line after a second two-space gap, or on the next line indented 24 spaces.
  for (const char* command :
       {"index", "list", "status", "reindex", "forget", "dashboard", "watch", "mcp"}) {
    const std::string out = parse({command, "--help"}).out;
    std::istringstream lines(out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string& line = all[i];
      // Lines indented other than by exactly two spaces (headings, usage, continuations) are
      // skipped.
      if (!line.starts_with("  ") || line[2] == ' ') continue;
      const bool same_line = line.find("  ", 2) != std::string::npos;
      const bool next_line = i + 1 < all.size() && all[i + 1].starts_with(std::string(24, ' '));
      EXPECT_TRUE(same_line || next_line) << command << ": " << line;
    }
  }
  EXPECT_NE(parse({"status", "-h"}).out.find("slug                  the repo's slug"),
            std::string::npos);
  const std::string reindex = parse({"reindex", "-h"}).out;
  EXPECT_NE(reindex.find("remembered: later runs of the repo keep the choice"), std::string::npos)
      << reindex;
  EXPECT_NE(reindex.find("remembered like --semantic"), std::string::npos) << reindex;
}

// find_removed_option compares the text before "=" exactly and case-sensitively. It scans past
// "--" and past the values of other flags, and returns the first removed option in argv order.
TEST(RemovedOptions, MatchesTheKeyBeforeEqualsExactly) {
  using detail::find_removed_option;
  EXPECT_EQ(find_removed_option({"index", ".", "--search-only"})->key, "--search-only");
  EXPECT_EQ(find_removed_option({"--fallback-search-only=1"})->key, "--fallback-search-only");
  EXPECT_EQ(find_removed_option({"--slug", "--search-only"})->key, "--search-only");
  EXPECT_EQ(find_removed_option({"--", "--no-fallback-search-only"})->key,
            "--no-fallback-search-only");
  EXPECT_EQ(find_removed_option({"--no-fallback-search-only", "--search-only"})->key,
            "--no-fallback-search-only");
  EXPECT_FALSE(find_removed_option({"--search-only-x", "--Search-Only", "index"}));
  EXPECT_EQ(find_removed_option({"--search-only"})->replacement,
            "--no-scip (the syntax baseline is always indexed; SCIP is optional enrichment)");
}

// Removed options are checked before parsing, so even "--help" yields status 2, no stdout, and
// only the replacement message on stderr.
TEST(RunMain, RefusesRemovedOptionsBeforeHelp) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_main({"--help", "--search-only"}), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error: --search-only was removed — use --no-scip (the syntax baseline is always "
            "indexed; SCIP is optional enrichment)\n");
}

}  // namespace
}  // namespace dravik::commands
