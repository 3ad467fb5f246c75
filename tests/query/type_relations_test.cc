/*
 * Checks that supertypes and subtypes read the relationship blobs in global_symbols both ways: a
 * symbol's supertypes come from its own relationships, its subtypes from the rows whose
 * relationships name it, and when two methods name each other the derivation between their types
 * decides which way the relation runs.
 */
#include "dravik/query/type_relations.h"

#include <gtest/gtest.h>

#include "dravik/unpacker/index_relationships.h"
#include "scratch.h"

namespace dravik::query {
namespace {

using Symbols = std::vector<std::string>;

// Derived extends Base, and both name the override of run(), as an indexer
// that records an override both ways writes it; Other's go() implements
// Iface's with no type relation recorded.
TEST(TypeRelations, AnOverrideRecordedBothWaysCountsWhereTheTypesDerive) {
  testkit::ScratchDir dir;
  auto db = sqlite::Database::open(dir / "index.db");
  db.exec("CREATE TABLE global_symbols (id INTEGER PRIMARY KEY, symbol TEXT, relationships BLOB)");
  // Each named symbol is stored as one relationship marked as both reference and implementation,
  // encoded into the row's blob.
  const auto add = [&](const std::string& symbol, const Symbols& implemented) {
    std::vector<unpacker::ScipRelationship> relationships;
    for (const std::string& each : implemented) {
      relationships.push_back({.symbol = each, .is_reference = true, .is_implementation = true});
    }
    auto row = db.prepare("INSERT INTO global_symbols (symbol, relationships) VALUES (?, ?)");
    row.bind_text(1, symbol);
    row.bind_blob(2, unpacker::encode_relationships(relationships));
    row.step();
  };
  add("p Base#", {});
  add("p Derived#", {"p Base#"});
  add("p Base#run().", {"p Derived#run()."});
  add("p Derived#run().", {"p Base#run()."});
  add("p Other#go().", {"p Iface#go()."});

  // Base#run and Derived#run name each other, yet only Derived#run gets a supertype, since
  // Derived# names Base#; Iface#go has no row of its own and still gets Other#go as a subtype.
  for (const auto& [symbol, supers, subs] : std::vector<std::tuple<std::string, Symbols, Symbols>>{
           {"p Base#run().", {}, {"p Derived#run()."}},
           {"p Derived#run().", {"p Base#run()."}, {}},
           {"p Derived#", {"p Base#"}, {}},
           {"p Base#", {}, {"p Derived#"}},
           {"p Other#go().", {"p Iface#go()."}, {}},
           {"p Iface#go().", {}, {"p Other#go()."}},
       }) {
    EXPECT_EQ(supertypes(db, symbol), supers) << symbol;
    EXPECT_EQ(subtypes(db, symbol), subs) << symbol;
  }
}

}  // namespace
}  // namespace dravik::query
