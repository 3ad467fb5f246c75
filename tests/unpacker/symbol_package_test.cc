#include "dravik/unpacker/symbol_package.h"

#include <gtest/gtest.h>

namespace dravik::unpacker {
namespace {

TEST(ParseSymbolPackage, SplitsLeadingComponents) {
  struct Case {
    std::string symbol;
    std::optional<SymbolPackage> want;
  };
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

TEST(SplitBacktickAwareTokens, StopsAtTheLimitAndKeepsAnUnclosedTail) {
  using detail::split_backtick_aware_tokens;
  EXPECT_EQ(split_backtick_aware_tokens("s m `my pkg 1.0 x", 4),
            (std::vector<std::string>{"s", "m", "`my pkg 1.0 x"}));
  EXPECT_EQ(split_backtick_aware_tokens("a b c d `e", 4),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(split_backtick_aware_tokens("   ", 4).empty());
}

}  // namespace
}  // namespace dravik::unpacker
