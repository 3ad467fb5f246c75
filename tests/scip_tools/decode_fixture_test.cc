// Decoding the payloads that `scip expt-convert` wrote for the indexers'
// output gives back exactly the occurrences the indexers wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "dravik/base/sqlite.h"
#include "dravik/query/relationship_data.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/kind_name.h"
#include "scip.pb.h"
#include "scip_fixture.h"

namespace dravik::unpacker {
void PrintTo(const ScipOccurrence& occ, std::ostream* os) {
  *os << "{[";
  for (std::int32_t v : occ.range) *os << v << " ";
  *os << "] [";
  for (std::int32_t v : occ.enclosing_range) *os << v << " ";
  *os << "] " << occ.symbol << " roles=" << occ.symbol_roles << "}";
}
}  // namespace dravik::unpacker

namespace dravik {
namespace {

using testkit::shared_scip_fixture;
using unpacker::ScipOccurrence;

scip::Index read_index(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  scip::Index index;
  if (!index.ParseFromString(bytes.str())) throw std::runtime_error("unreadable " + path.string());
  return index;
}

// The enclosing range of an index occurrence in wire order.
std::vector<std::int32_t> enclosing_range_of(const scip::Occurrence& occ) {
  if (occ.has_single_line_enclosing_range()) {
    const auto& r = occ.single_line_enclosing_range();
    return {r.line(), r.start_character(), r.end_character()};
  }
  if (occ.has_multi_line_enclosing_range()) {
    const auto& r = occ.multi_line_enclosing_range();
    return {r.start_line(), r.start_character(), r.end_line(), r.end_character()};
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return {occ.enclosing_range().begin(), occ.enclosing_range().end()};
#pragma GCC diagnostic pop
}

// Every occurrence of the index, per document path.
std::map<std::string, std::vector<ScipOccurrence>> index_occurrences(const scip::Index& index) {
  std::map<std::string, std::vector<ScipOccurrence>> by_path;
  for (const scip::Document& doc : index.documents()) {
    for (const scip::Occurrence& occ : doc.occurrences()) {
      by_path[doc.relative_path()].push_back(ScipOccurrence{unpacker::occurrence_range(occ),
                                                            occ.symbol(), occ.symbol_roles(),
                                                            enclosing_range_of(occ)});
    }
  }
  return by_path;
}

// Every chunk payload of the database decoded, per document path, in chunk order.
std::map<std::string, std::vector<ScipOccurrence>> decoded_occurrences(sqlite::Database& db) {
  std::map<std::string, std::vector<ScipOccurrence>> by_path;
  sqlite::Statement rows = db.prepare(
      "SELECT d.relative_path, c.occurrences FROM chunks c JOIN documents d ON d.id = "
      "c.document_id "
      "ORDER BY d.relative_path, c.chunk_index");
  while (rows.step()) {
    for (ScipOccurrence occ : unpacker::decode_occurrences(rows.column_blob(1))) {
      by_path[rows.column_text(0)].push_back(std::move(occ));
    }
  }
  return by_path;
}

class ConvertedFixture : public ::testing::TestWithParam<std::string> {
 protected:
  std::filesystem::path index_path() const {
    const auto& fx = shared_scip_fixture();
    return GetParam() == "typescript" ? fx.typescript_index : fx.python_index;
  }
  std::filesystem::path db_path() const {
    const auto& fx = shared_scip_fixture();
    return GetParam() == "typescript" ? fx.typescript_db : fx.python_db;
  }
};

TEST_P(ConvertedFixture, EveryChunkDecodesToTheIndexersOccurrences) {
  sqlite::Database db = sqlite::Database::open_readonly(db_path(), true);
  auto decoded = decoded_occurrences(db);
  auto written = index_occurrences(read_index(index_path()));
  ASSERT_FALSE(written.empty());
  for (auto& [path, occurrences] : written) {
    SCOPED_TRACE(path);
    auto by_position = [](const ScipOccurrence& a, const ScipOccurrence& b) {
      return std::tie(a.range, a.symbol, a.symbol_roles, a.enclosing_range) <
             std::tie(b.range, b.symbol, b.symbol_roles, b.enclosing_range);
    };
    std::vector<ScipOccurrence> got = decoded[path];
    std::sort(got.begin(), got.end(), by_position);
    // The converter drops exact duplicates, which scip-typescript writes for
    // a symbol declared twice in one library file.
    std::sort(occurrences.begin(), occurrences.end(), by_position);
    occurrences.erase(std::unique(occurrences.begin(), occurrences.end()), occurrences.end());
    EXPECT_EQ(got, occurrences);
  }
  for (const auto& [path, occurrences] : decoded) {
    for (const ScipOccurrence& occ : occurrences) {
      EXPECT_NO_THROW(unpacker::scip_range_to_positions(occ.range)) << path << " " << occ.symbol;
    }
  }
}

TEST_P(ConvertedFixture, DefinitionsAgreeWithTheConvertersDefinitionRanges) {
  sqlite::Database db = sqlite::Database::open_readonly(db_path(), true);
  std::set<std::string> defined;
  for (const auto& [path, occurrences] : decoded_occurrences(db)) {
    for (const ScipOccurrence& occ : occurrences) {
      if (occ.is_definition() && !occ.symbol.starts_with("local ")) defined.insert(occ.symbol);
    }
  }
  std::set<std::string> with_ranges;
  sqlite::Statement rows = db.prepare(
      "SELECT s.symbol FROM defn_enclosing_ranges r JOIN global_symbols s ON s.id = r.symbol_id");
  while (rows.step()) with_ranges.insert(rows.column_text(0));
  ASSERT_FALSE(with_ranges.empty());
  for (const std::string& symbol : with_ranges) EXPECT_TRUE(defined.contains(symbol)) << symbol;
}

TEST_P(ConvertedFixture, ConverterWritesNoRelationshipsOrKinds) {
  sqlite::Database db = sqlite::Database::open_readonly(db_path(), true);
  EXPECT_FALSE(query::relationship_data_present(db));
  sqlite::Statement kinds = db.prepare("SELECT kind FROM global_symbols");
  while (kinds.step()) {
    std::optional<std::int64_t> kind;
    if (!kinds.column_is_null(0)) kind = kinds.column_int64(0);
    EXPECT_EQ(unpacker::kind_name(kind), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Indexers, ConvertedFixture, ::testing::Values("typescript", "python"));

TEST(ConvertedTypescript, ClassDefinitionCarriesItsNameRange) {
  sqlite::Database db = sqlite::Database::open_readonly(shared_scip_fixture().typescript_db, true);
  auto decoded = decoded_occurrences(db);
  const std::string user_service =
      "scip-typescript npm demo-app 1.2.3 src/`greeter.ts`/UserService#";
  std::vector<ScipOccurrence> definitions;
  for (const ScipOccurrence& occ : decoded["src/greeter.ts"]) {
    if (occ.symbol == user_service && occ.is_definition()) definitions.push_back(occ);
  }
  ASSERT_EQ(definitions.size(), 1u);
  // "export class UserService {": the name spans characters 13 to 24 of line 0.
  EXPECT_EQ(unpacker::scip_range_to_positions(definitions[0].range),
            (std::array<std::int32_t, 4>{0, 13, 0, 24}));
}

}  // namespace
}  // namespace dravik
