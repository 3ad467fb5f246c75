/*
 * Tests parse_symbol on strings of scheme, manager, package, version and descriptors, split on
 * single spaces. An accepted string yields the package, the last descriptor's name and kind, and
 * the earlier names as parents. dotted_path joins package, parents and name with dots, so an empty
 * package still leaves a leading dot.
 */
#include "dravik/symbols/parse_symbol.h"

#include <gtest/gtest.h>

namespace dravik::symbols {
namespace {

using K = DescriptorKind;
using Names = std::vector<std::string>;

TEST(ParseSymbol, ParsesDescriptorChains) {
  struct Case {
    std::string symbol;
    std::string package, name;
    K kind;
    Names parents;
    std::string dotted;
  };
  // Backticks escape a name, and a doubled backtick inside them is one literal backtick: ````
  // gives ` and `` gives an empty name. Unescaped names must be plain ASCII, as naïve shows.
  const Case cases[] = {
      {"s m pkg 1 a/B#c().", "pkg", "c", K::METHOD, {"a", "B"}, "pkg.a.B.c"},
      {"s m pkg 1 a/B#c().(x)", "pkg", "x", K::PARAMETER, {"a", "B", "c"}, "pkg.a.B.c.x"},
      {"s m pkg 1 B#[T]", "pkg", "T", K::TYPE_PARAMETER, {"B"}, "pkg.B.T"},
      {"s m pkg 1 a/b:", "pkg", "b", K::META, {"a"}, "pkg.a.b"},
      {"s m pkg 1 x.", "pkg", "x", K::TERM, {}, "pkg.x"},
      {"s m pkg 1 a+b-c$.", "pkg", "a+b-c$", K::TERM, {}, "pkg.a+b-c$"},
      {"s m pkg 1 c(a.b c).", "pkg", "c", K::METHOD, {}, "pkg.c"},
      {"s m pkg 1 c().", "pkg", "c", K::METHOD, {}, "pkg.c"},
      {"s m pkg 1 ````.", "pkg", "`", K::TERM, {}, "pkg.`"},
      {"s m pkg 1 ``.", "pkg", "", K::TERM, {}, "pkg."},
      {"s m pkg 1 (`a (b) #`)", "pkg", "a (b) #", K::PARAMETER, {}, "pkg.a (b) #"},
      {"s m pkg 1 `naïve`.", "pkg", "naïve", K::TERM, {}, "pkg.naïve"},
      {"s m pkg 1 src/`greeter.ts`/",
       "pkg",
       "greeter.ts",
       K::NAMESPACE,
       {"src"},
       "pkg.src.greeter.ts"},
      {"s m . 1 x.", ".", "x", K::TERM, {}, "..x"},
      {"s m  1 x.", "", "x", K::TERM, {}, ".x"},
      {"local a b c x.", "b", "x", K::TERM, {}, "b.x"},
      {"s m pkg 1 [T](p)a#", "pkg", "a", K::TYPE, {"T", "p"}, "pkg.T.p.a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    std::optional<ParsedSymbol> parsed = parse_symbol(c.symbol);
    ASSERT_TRUE(parsed.has_value());
    // A method's disambiguator, such as (a.b c), leaves no trace in the parsed symbol.
    EXPECT_EQ(*parsed, (ParsedSymbol{c.package, c.name, c.kind, c.parents}));
    EXPECT_EQ(parsed->dotted_path(), c.dotted);
  }
}

TEST(ParseSymbol, RefusesWhatTheGrammarDoesNot) {
  // Refused: a name without a descriptor suffix (a/b, a.trailing), anything after the last suffix
  // (a/b# x.), an empty parameter (), and a tab in place of a space.
  const std::string refused[] = {
      "local 7",
      "",
      "s m pkg 1 ",
      "s m pkg 1 a/b",
      "s m pkg 1 a/b!",
      "s m pkg 1 a/b# x.",
      "s m pkg 1 c(x",
      "s m pkg 1 c(x)",
      "s m pkg 1 c(x)#",
      "s m pkg 1 ()",
      "s m pkg 1 (x]",
      "s m pkg 1 b[T]",
      "s m my  pkg 1 a.",
      "s m pkg 1 `unterminated.",
      "s m pkg 1 `a`b.",
      "s m pkg 1 naïve.",
      "s m pkg 1 a.trailing",
      "s\tm pkg 1 a.",
  };
  for (const std::string& symbol : refused) {
    EXPECT_EQ(parse_symbol(symbol), std::nullopt) << symbol;
  }
}

TEST(ParseSymbol, OverloadsAreEqualAndPackagesTellChainsApart) {
  // Overloads differ only in the disambiguator, which is dropped, so they parse and hash equal.
  // The package stays in the dotted path, keeping the same chain in two packages apart.
  EXPECT_EQ(parse_symbol("s m pkg 1 c(+1)."), parse_symbol("s m pkg 1 c(+2)."));
  EXPECT_EQ(std::hash<ParsedSymbol>{}(*parse_symbol("s m pkg 1 c(+1).")),
            std::hash<ParsedSymbol>{}(*parse_symbol("s m pkg 1 c(+2).")));
  EXPECT_NE(parse_symbol("s m one 1 lib/`d.ts`/X#")->dotted_path(),
            parse_symbol("s m two 1 lib/`d.ts`/X#")->dotted_path());
}

}  // namespace
}  // namespace dravik::symbols
