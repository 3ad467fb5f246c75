// The names a converted database keeps answer as the map built from all of
// its symbols does.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>

#include "dravik/base/sqlite.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/symbols/scip_spellings.h"
#include "scip_fixture.h"
#include "scratch.h"

namespace dravik::symbols {
namespace {

namespace fs = std::filesystem;

// Holds the parts of a SpellingHit that the test compares, so the defaulted == can check stored
// answers against the in-memory index field by field.
struct Hit {
  std::string symbol;
  bool exact_case;
  bool module;
  bool operator==(const Hit&) const = default;
};

// Keeps the hits in their order, so the comparison also checks that both sources rank the hits
// alike.
std::vector<Hit> hits_of(const std::vector<SpellingHit>& found) {
  std::vector<Hit> hits;
  for (const SpellingHit& hit : found) {
    hits.push_back({hit.candidate->symbol, hit.exact_case, hit.module});
  }
  return hits;
}

// Casts through unsigned char because std::tolower is undefined for negative char values.
std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Each symbol's leaf name, qualified name and dotted path, as written and
// lower-cased, and the paths and module forms agents type.
std::set<std::string> queries(sqlite::Database& db) {
  // Next to the path and module forms, the fixed queries include an empty string and a name that
  // matches nothing, so both lookups must agree on empty answers too.
  std::set<std::string> out = {"src/greeter.ts",
                               "src/greeter",
                               "greeter.UserService",
                               "src/greeter.UserService.login",
                               "pkg",
                               "pkg/config.py",
                               "pkg.config",
                               "__init__",
                               "",
                               "no_such_name"};
  for (sqlite::Statement rows = db.prepare("SELECT symbol FROM global_symbols"); rows.step();) {
    const auto parsed = parse_symbol(rows.column_text(0));
    // A symbol that parse_symbol cannot read adds no queries.
    if (!parsed) continue;
    for (const std::string& text :
         {parsed->name, parsed->qualified_name(), parsed->dotted_path()}) {
      out.insert(text);
      out.insert(lowered(text));
    }
  }
  return out;
}

TEST(StoredScipNames, AnswerAsTheMapOfAllSymbols) {
  const testkit::ScipFixture& fixture = testkit::shared_scip_fixture();
  testkit::ScratchDir dir;
  for (const fs::path& converted : {fixture.typescript_db, fixture.python_db}) {
    const fs::path copy = dir / converted.filename();
    // Spellings are written into a copy, so the shared fixture database stays without them for
    // every other test in the process.
    fs::copy_file(converted, copy);
    sqlite::Database db = sqlite::Database::open(copy);
    // The converted database starts without spellings. After write_scip_spellings,
    // has_scip_spellings must report them.
    ASSERT_FALSE(has_scip_spellings(db));
    write_scip_spellings(db);
    ASSERT_TRUE(has_scip_spellings(db));

    const std::shared_ptr<const NameMap> map = name_map(db);
    const SpellingIndex whole(map);
    std::size_t found = 0;
    for (const std::string& query : queries(db)) {
      // The expected answer comes from a SpellingIndex over the whole name map. The stored lookup
      // must return the same hits in the same order.
      const std::vector<Hit> expected = hits_of(whole.find(query));
      found += expected.size();
      EXPECT_EQ(hits_of(find_stored_scip_spellings(db, query).hits), expected)
          << converted.filename() << ": " << query;
    }
    // Requires more than 20 hits in total, so the test cannot pass while most queries find
    // nothing.
    EXPECT_GT(found, 20u) << converted.filename();

    std::size_t named = 0;
    // Every name in the map must come back from stored_scip_symbols_named with its candidates'
    // symbols in the map's order.
    for (const auto& [name, candidates] : map->entries()) {
      std::vector<std::string> expected;
      for (const Candidate& candidate : candidates) expected.push_back(candidate.symbol);
      named += expected.size();
      EXPECT_EQ(stored_scip_symbols_named(db, name), expected) << name;
    }
    EXPECT_EQ(stored_scip_symbols_named(db, "no_such_name"), std::vector<std::string>{});
    EXPECT_GT(named, 5u) << converted.filename();
  }
}

}  // namespace
}  // namespace dravik::symbols
