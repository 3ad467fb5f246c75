/*
 * Checks how resolve turns a query into one stored symbol, and how name_map builds and caches the
 * leaf-name buckets it searches. A query can be a bare name, a dotted path or a full SCIP symbol
 * string. Each test builds a small global_symbols table through fill_global_symbols or symbol_db.
 * It then compares the resolved string, or the message of SymbolNotFoundError or
 * AmbiguousSymbolError. Other tests pin which ten candidates an ambiguity keeps, the order of the
 * buckets, caching per database file, and that a database error leaves no map behind.
 */
#include "dravik/symbols/resolve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/symbols/scip_name_map.h"
#include "expect_error.h"
#include "scratch.h"
#include "symbol_db.h"

namespace dravik::symbols {
namespace {

using testing::fill_global_symbols;
using testing::symbol_db;
using testkit::ScratchDir;

// Turns both resolution errors into the returned string with a prefix, so one table can hold
// successes and failures; any other exception, such as sqlite::DatabaseError, still propagates out
// of the test.
std::string outcome(sqlite::Database& db, const std::string& query) {
  try {
    return symbols::resolve(db, query);
  } catch (const SymbolNotFoundError& e) {
    return std::string("not found: ") + e.what();
  } catch (const AmbiguousSymbolError& e) {
    return std::string("ambiguous: ") + e.what();
  }
}

TEST(Resolve, AnswersEachKindOfQuery) {
  ScratchDir dir;
  sqlite::Database db = symbol_db(dir / "index.db", {
                                                        "s m pkg 1 Foo#bar().",
                                                        "s m other 2 Foo#bar(+1).",
                                                        "s m pkg 1 XFoo#baz().",
                                                        "s m pkg 1 Foo#baz().(arg)",
                                                        "s m pkg 1 Foo#[T]",
                                                        "local 5",
                                                        "s m pkg 1 broken",
                                                        "s m pkg 1 it's.",
                                                    });
  struct Case {
    std::string query, want;
  };
  // 'baz' reaches XFoo#baz(). alone because the only other baz is the parameter Foo#baz().(arg),
  // which is no target. 'Foo.bar' matches the methods in both pkg and other, so it is ambiguous.
  // 'Foo.baz' finds nothing because no Foo#baz(). row is stored, only its parameter. A query that
  // contains a single quote is shown in double quotes in the message.
  const Case cases[] = {
      {"baz", "s m pkg 1 XFoo#baz()."},
      {"pkg.Foo.bar", "s m pkg 1 Foo#bar()."},
      {"other.Foo.bar", "s m other 2 Foo#bar(+1)."},
      {"s m pkg 1 Foo#baz().(arg)", "s m pkg 1 Foo#baz().(arg)"},  // stored symbols of any kind
      {"s m pkg 1 Foo#[T]", "s m pkg 1 Foo#[T]"},
      {"Foo.bar", "ambiguous: 'Foo.bar' is ambiguous (2 matches)"},
      {"Foo.baz", "not found: no symbol named 'Foo.baz' in this index"},
      {"arg",
       "not found: 'arg' matches only parameters or type parameters, which are not "
       "resolution targets; pass the full SCIP symbol string to navigate to one"},
      {"Foo.T",
       "not found: 'Foo.T' matches only parameters or type parameters, which are not "
       "resolution targets; pass the full SCIP symbol string to navigate to one"},
      {"s m pkg 0.9 Foo#bar().",
       "not found: 's m pkg 0.9 Foo#bar().' looks like a full SCIP symbol string but does not "
       "match "
       "anything in this index. SCIP symbols embed the package version, so this is likely stale or "
       "from a different package version -- retry with the bare name 'bar' instead."},
      {"5", "not found: no symbol named '5' in this index"},
      {"broken", "not found: no symbol named 'broken' in this index"},
      {"it's", "not found: no symbol named \"it's\" in this index"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(db, c.query), c.want) << c.query;
  }
  // Feeding a resolved symbol back in returns it unchanged, since a stored full symbol string
  // names itself.
  EXPECT_EQ(resolve(db, resolve(db, "baz")), "s m pkg 1 XFoo#baz().");
}

TEST(Resolve, AmbiguityCarriesTheTenSmallestPathsAndTheTotal) {
  std::vector<std::string> rows;
  // Eleven owners plus the overload below give 12 matches. Sorted bytewise, capitals come first:
  // A, A(+1), B, c, d, e, f, g, h, i, j, k. The ten kept therefore stop at i, and j and k count
  // only in the total. The overload follows A#bar(). because ')' sorts before '+'.
  for (const char* owner : {"k", "B", "j", "A", "i", "h", "g", "f", "e", "d", "c"}) {
    rows.push_back(std::string("s m pkg 1 ") + owner + "#bar().");
  }
  rows.push_back("s m pkg 1 A#bar(+1).");  // an overload: same dotted path, counted again
  sqlite::Database db = sqlite::Database::open(":memory:");
  fill_global_symbols(db, rows);
  testkit::expect_error<AmbiguousSymbolError>(
      [&] { resolve(db, "bar"); },
      [&](const AmbiguousSymbolError& e) {
        EXPECT_STREQ(e.what(), "'bar' is ambiguous (12 matches)");
        EXPECT_EQ(e.query(), "bar");
        EXPECT_EQ(e.total(), 12u);
        std::vector<std::string> symbols;
        for (const Candidate& c : e.candidates()) symbols.push_back(c.symbol);
        EXPECT_THAT(symbols, ::testing::ElementsAre("s m pkg 1 A#bar().", "s m pkg 1 A#bar(+1).",
                                                    "s m pkg 1 B#bar().", "s m pkg 1 c#bar().",
                                                    "s m pkg 1 d#bar().", "s m pkg 1 e#bar().",
                                                    "s m pkg 1 f#bar().", "s m pkg 1 g#bar().",
                                                    "s m pkg 1 h#bar().", "s m pkg 1 i#bar()."));
      });
}

// Symbol order, as the converter's index of symbols serves it, whatever
// order the rows were written in.
TEST(NameMap, BucketsResolvableSymbolsByLeafNameInSymbolOrder) {
  sqlite::Database db = sqlite::Database::open(":memory:");
  fill_global_symbols(db, {"s m pkg 1 Foo#bar().", "s m pkg 1 Foo#", "s m pkg 1 Foo#bar(+1).",
                           "s m pkg 1 Foo#bar().(x)", "local 1", "s m pkg 1 `a.b`/"});
  std::shared_ptr<const NameMap> map = name_map(db);
  std::vector<std::string> keys;
  for (const auto& [name, candidates] : map->entries()) keys.push_back(name);
  // In symbol order 's m pkg 1 Foo#' comes before the bar methods, and the backquoted `a.b` comes
  // last because '`' sorts after 'F'. The parameter (x) and the local symbol get no key. The
  // escaped name stays one leaf, dot included.
  EXPECT_EQ(keys, (std::vector<std::string>{"Foo", "bar", "a.b"}));
  const std::vector<Candidate>* bars = map->find("bar");
  ASSERT_NE(bars, nullptr);
  EXPECT_EQ(*bars, (std::vector<Candidate>{
                       {"s m pkg 1 Foo#bar().", "pkg.Foo.bar", DescriptorKind::METHOD},
                       {"s m pkg 1 Foo#bar(+1).", "pkg.Foo.bar", DescriptorKind::METHOD},
                   }));
}

TEST(NameMap, CachedPerDatabaseFileButNeverForInMemoryDatabases) {
  ScratchDir dir;
  sqlite::Database file_db = symbol_db(dir / "a.db", {"s m pkg 1 Foo#"});
  std::shared_ptr<const NameMap> first = name_map(file_db);
  // A second call, and a second connection to the same file, both return the very same map object,
  // so the cache is keyed by the file rather than the connection.
  EXPECT_EQ(name_map(file_db), first);
  sqlite::Database second_connection = sqlite::Database::open(dir / "a.db");
  EXPECT_EQ(name_map(second_connection), first);

  sqlite::Database memory = sqlite::Database::open(":memory:");
  fill_global_symbols(memory, {"s m pkg 1 Foo#"});
  // Each in-memory database is private to its connection, so every call builds a fresh map.
  EXPECT_NE(name_map(memory), name_map(memory));

  // An empty map is cached like any other.
  sqlite::Database empty = symbol_db(dir / "empty.db", {"local 1"});
  std::shared_ptr<const NameMap> empty_map = name_map(empty);
  EXPECT_TRUE(empty_map->empty());
  EXPECT_EQ(name_map(empty), empty_map);
}

TEST(NameMap, DatabaseErrorsPropagateAndCacheNothing) {
  ScratchDir dir;
  sqlite::Database db = sqlite::Database::open(dir / "late.db");
  // late.db has no tables yet, so the symbol query fails. Once the tables exist, the same
  // connection resolves, which shows the failure was not cached.
  EXPECT_THROW(name_map(db), sqlite::DatabaseError);
  EXPECT_THROW(resolve(db, "Foo"), sqlite::DatabaseError);
  fill_global_symbols(db, {"s m pkg 1 Foo#"});
  EXPECT_EQ(resolve(db, "Foo"), "s m pkg 1 Foo#");
}

}  // namespace
}  // namespace dravik::symbols
