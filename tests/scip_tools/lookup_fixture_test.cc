// Resolution and token lookup answer on the converted databases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/base/sqlite.h"
#include "dravik/namefinder/search_symbols.h"
#include "dravik/query/definitions.h"
#include "dravik/symbols/resolve.h"
#include "expect_error.h"
#include "scip_fixture.h"

namespace dravik {
namespace {

using symbols::DescriptorKind;
using ::testing::ElementsAre;
using ::testing::Field;
using testkit::shared_scip_fixture;

const std::string TS = "scip-typescript npm demo-app 1.2.3 ";
const std::string PY = "scip-python python demo-py 0.1 ";

std::string resolve_error(sqlite::Database& db, const std::string& query) {
  try {
    return "resolved to " + symbols::resolve(db, query);
  } catch (const symbols::SymbolNotFoundError& e) {
    return e.what();
  } catch (const symbols::AmbiguousSymbolError& e) {
    return e.what();
  }
}

TEST(ResolveOnConvertedTypescript, NamesSuffixesAndFullSymbols) {
  sqlite::Database db = sqlite::Database::open_readonly(shared_scip_fixture().typescript_db, true);
  EXPECT_EQ(symbols::resolve(db, "UserService"), TS + "src/`greeter.ts`/UserService#");
  EXPECT_EQ(symbols::resolve(db, "UserService.login"),
            TS + "src/`greeter.ts`/UserService#login().");
  EXPECT_EQ(symbols::resolve(db, "demo-app.src.greeter.ts.handleLogin"),
            TS + "src/`greeter.ts`/handleLogin().");
  // A leaf name holding a dot is found by the full scan.
  EXPECT_EQ(symbols::resolve(db, "greeter.ts"), TS + "src/`greeter.ts`/");
  // A stored parameter symbol resolves to itself.
  const std::string param = TS + "src/`greeter.ts`/handleLogin().(who)";
  EXPECT_EQ(symbols::resolve(db, param), param);
}

TEST(ResolveOnConvertedTypescript, ExplainsFailures) {
  sqlite::Database db = sqlite::Database::open_readonly(shared_scip_fixture().typescript_db, true);
  EXPECT_EQ(resolve_error(db, "who"),
            "'who' matches only parameters or type parameters, which are not resolution targets; "
            "pass the full SCIP symbol string to navigate to one");
  EXPECT_EQ(resolve_error(db, "scip-typescript npm demo-app 9.9.9 src/`greeter.ts`/UserService#"),
            "'scip-typescript npm demo-app 9.9.9 src/`greeter.ts`/UserService#' looks like a full "
            "SCIP symbol string but does not match anything in this index. SCIP symbols embed the "
            "package version, so this is likely stale or from a different package version -- retry "
            "with the bare name 'UserService' instead.");
  EXPECT_EQ(resolve_error(db, "logout"), "no symbol named 'logout' in this index");

  // String is declared in seven library files and as a value: eight matches.
  testkit::expect_error<symbols::AmbiguousSymbolError>(
      [&] { symbols::resolve(db, "String"); },
      [&](const symbols::AmbiguousSymbolError& e) {
        EXPECT_STREQ(e.what(), "'String' is ambiguous (8 matches)");
        EXPECT_EQ(e.total(), 8u);
        ASSERT_EQ(e.candidates().size(), 8u);
        EXPECT_EQ(e.candidates().front().dotted_path, "typescript.lib.lib.es2015.core.d.ts.String");
      });
}

TEST(DefinitionsOnConvertedData, TheImplementationOfAnOverloadedFunctionComesFirst) {
  sqlite::Database ts = sqlite::Database::open_readonly(shared_scip_fixture().typescript_db, true);
  const std::string pick = TS + "src/`greeter.ts`/pick().";
  const query::OccurrencePage listed = query::symbol_definitions(ts, pick, 10);
  std::vector<int> lines;
  for (const query::SymbolOccurrence& site : listed.occurrences) {
    lines.push_back(site.range.start_line);
  }
  EXPECT_EQ(lines, (std::vector<int>{12, 10, 11}));
  const std::optional<query::SymbolOccurrence> first = query::first_definition(ts, pick);
  ASSERT_TRUE(first && first->enclosing);
  EXPECT_EQ(*first->enclosing, (query::SourceRange{12, 0, 14, 1}));
}

TEST(SearchSymbolsOnConvertedData, RanksDefinitionsForNaturalLanguage) {
  sqlite::Database ts = sqlite::Database::open_readonly(shared_scip_fixture().typescript_db, true);
  EXPECT_THAT(
      namefinder::search_symbols(ts, "Where is the UserService login handled?"),
      ElementsAre(
          namefinder::SymbolHit{"src/greeter.ts", 1, 5, "demo-app.src.greeter.ts.UserService",
                                DescriptorKind::TYPE,
                                "scip-typescript npm demo-app 1.2.3 src/`greeter.ts`/UserService#"},
          namefinder::SymbolHit{
              "src/greeter.ts", 2, 4, "demo-app.src.greeter.ts.UserService.login",
              DescriptorKind::METHOD,
              "scip-typescript npm demo-app 1.2.3 src/`greeter.ts`/UserService#login()."}));
  // Library symbols have no definition range here and are skipped.
  EXPECT_TRUE(namefinder::search_symbols(ts, "String console").empty());

  sqlite::Database py = sqlite::Database::open_readonly(shared_scip_fixture().python_db, true);
  EXPECT_THAT(
      namefinder::search_symbols(py, "how is config.load handled"),
      ElementsAre(Field(&namefinder::SymbolHit::dotted_path, "demo-py.pkg.config.handled"),
                  Field(&namefinder::SymbolHit::dotted_path, "demo-py.pkg.config.Config.load")));
  EXPECT_THAT(namefinder::search_symbols(py, "Config", 1),
              ElementsAre(namefinder::SymbolHit{
                  "pkg/config.py", 1, 3, "demo-py.pkg.config.Config", DescriptorKind::TYPE,
                  "scip-python python demo-py 0.1 `pkg.config`/Config#"}));
}

}  // namespace
}  // namespace dravik
