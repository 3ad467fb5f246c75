/*
 * Checks how symbol strings are split into components. parse_symbol_package takes the second to
 * fourth components as a package triple, and detail::split_backtick_aware_tokens does the
 * tokenizing, capped at a count. symbol_descriptors returns everything after the four leading
 * components. merges_into_another_scope picks out module and global augmentations. Each test runs
 * a table of inputs through one function and names the failing input in the message.
 */
#include "dravik/unpacker/symbol_package.h"

#include <gtest/gtest.h>

namespace dravik::unpacker {
namespace {

TEST(ParseSymbolPackage, SplitsLeadingComponents) {
  struct Case {
    std::string symbol;
    std::optional<SymbolPackage> want;
  };
  // Rows cover these cases: local symbols and strings with fewer than four components give
  // nullopt, as does a package name of "." (a version of "." is accepted). Runs of spaces, leading
  // ones too, act as one separator, but a tab does not, so "s\tm" is one component. Backticks
  // quote a component that may hold spaces or be empty. A closing backtick ends it at once, so
  // "`m`n" yields "m" then "n". An unclosed backtick fails the whole parse.
  const Case cases[] = {
      {"local 12", std::nullopt},
      {"local", std::nullopt},
      {"scip-typescript npm some-lib 2.1.0 src/f().", SymbolPackage{"npm", "some-lib", "2.1.0"}},
      {"scip-typescript npm . . lib/", std::nullopt},
      {"scip-go gomod mymod . pkg/", SymbolPackage{"gomod", "mymod", "."}},
      {"s m n", std::nullopt},
      {"a  b   c d e", SymbolPackage{"b", "c", "d"}},
      {"   a b c d e", SymbolPackage{"b", "c", "d"}},
      {"s m `my pkg` 1.0 x", SymbolPackage{"m", "my pkg", "1.0"}},
      {"s m `my pkg 1.0 x", std::nullopt},
      {"s m `` v x", SymbolPackage{"m", "", "v"}},
      {"s `m`n v w", SymbolPackage{"m", "n", "v"}},
      {"s `a``b` v w", SymbolPackage{"a", "b", "v"}},
      {"s\tm n v w", SymbolPackage{"n", "v", "w"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_symbol_package(c.symbol), c.want) << c.symbol;
  }
}

// With a limit of 4, an unclosed quote is kept whole as the last token, backtick included. It is
// dropped if four tokens were already taken. All-blank input gives no tokens.
TEST(SplitBacktickAwareTokens, StopsAtTheLimitAndKeepsAnUnclosedTail) {
  using detail::split_backtick_aware_tokens;
  EXPECT_EQ(split_backtick_aware_tokens("s m `my pkg 1.0 x", 4),
            (std::vector<std::string>{"s", "m", "`my pkg 1.0 x"}));
  EXPECT_EQ(split_backtick_aware_tokens("a b c d `e", 4),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(split_backtick_aware_tokens("   ", 4).empty());
}

// Descriptors come back verbatim with their backticks, and a quoted package name holding a space
// counts as one component.
TEST(SymbolDescriptors, FollowTheFourPackageComponents) {
  EXPECT_EQ(symbol_descriptors("scip-typescript npm lib 1.0.0 src/`a.ts`/f()."), "src/`a.ts`/f().");
  EXPECT_EQ(symbol_descriptors("s m `my pkg` 1.0 `a b`/x."), "`a b`/x.");
  EXPECT_EQ(symbol_descriptors("local 4"), std::nullopt);
  EXPECT_EQ(symbol_descriptors("s m n"), std::nullopt);
}

// True only when a segment after the file component is a backtick-quoted module string or a
// literal "global" namespace segment.
TEST(MergesIntoAnotherScope, OnlyForModuleAndGlobalAugmentations) {
  const std::pair<const char*, bool> cases[] = {
      {"scip-typescript npm dom 1.0.0 src/`extra.ts`/`\"@x/shared\"`/Options#dom.", true},
      {"scip-typescript npm dom 1.0.0 src/`extra.ts`/`\"@x/shared\"`/", true},
      {"scip-typescript npm dom 1.0.0 src/`extra.ts`/`'vue'`/GlobalComponents#", true},
      {"scip-typescript npm dom 1.0.0 src/`extra.ts`/global/Window#demoApp.", true},
      // A directory named "global" is no augmentation, nor a term named so.
      {"scip-typescript npm dom 1.0.0 src/global/`env.ts`/Window#", false},
      {"scip-typescript npm dom 1.0.0 src/`env.ts`/global.", false},
      {"scip-typescript npm dom 1.0.0 src/`env.ts`/createApp().", false},
      {"scip-python python pkg 1.0 `pkg.mod`/Window#", false},
      {"local 3", false},
  };
  for (const auto& [symbol, expected] : cases) {
    EXPECT_EQ(merges_into_another_scope(symbol), expected) << symbol;
  }
}

}  // namespace
}  // namespace dravik::unpacker
