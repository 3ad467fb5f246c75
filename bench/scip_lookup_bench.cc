// Throughput of the SCIP symbol path: parsing symbol strings, building the
// short-name map of a database, token lookup over a cached map, and decoding
// an occurrence payload. Synthetic data shaped like converter output.
//
//   ninja -C build scip_lookup_bench && build/bench/scip_lookup_bench
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/namefinder/search_symbols.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/unpacker/decode_occurrences.h"
#include "scip.pb.h"

namespace {

using namespace dravik;

// The i-th of a family of symbols: values, classes, methods and parameters.
std::string symbol_number(int i) {
  // Indices are grouped so each block of 40 shares one module file and each block of 4 shares one
  // type; for example, i = 45 gives module1 and Service11#.
  std::string file = "src/`module" + std::to_string(i / 40) + ".ts`/";
  std::string type = "Service" + std::to_string(i / 4) + "#";
  // i % 4 picks the symbol kind: 0 a value, 1 the type itself, 2 a method on it, 3 that method's
  // req parameter. For example, i = 7 gives Service1#handle7().(req).
  switch (i % 4) {
    case 0:
      return "scip-typescript npm app 1.0.0 " + file + "value" + std::to_string(i) + ".";
    case 1:
      return "scip-typescript npm app 1.0.0 " + file + type;
    case 2:
      return "scip-typescript npm app 1.0.0 " + file + type + "handle" + std::to_string(i) + "().";
    default:
      return "scip-typescript npm app 1.0.0 " + file + type + "handle" + std::to_string(i) +
             "().(req)";
  }
}

// One document row per 40 symbols and one definition range per symbol. The document path has no
// backticks, unlike the file part of the symbol string.
void fill(sqlite::Database& db, int rows) {
  // The trailing BEGIN leaves a transaction open across every insert below, so the rows are
  // committed once at the COMMIT that ends the function.
  db.exec(
      "CREATE TABLE documents (id INTEGER PRIMARY KEY, relative_path TEXT);"
      "CREATE TABLE global_symbols (id INTEGER PRIMARY KEY, symbol TEXT UNIQUE);"
      "CREATE TABLE defn_enclosing_ranges (id INTEGER PRIMARY KEY, document_id INTEGER,"
      " symbol_id INTEGER, start_line INTEGER, start_char INTEGER, end_line INTEGER, end_char "
      "INTEGER);"
      "CREATE INDEX idx_defn_symbol ON defn_enclosing_ranges(symbol_id);"
      "BEGIN");
  sqlite::Statement doc = db.prepare("INSERT INTO documents (id, relative_path) VALUES (?, ?)");
  sqlite::Statement sym = db.prepare("INSERT INTO global_symbols (id, symbol) VALUES (?, ?)");
  sqlite::Statement def = db.prepare(
      "INSERT INTO defn_enclosing_ranges (document_id, symbol_id, start_line, start_char, "
      "end_line, "
      "end_char) VALUES (?, ?, ?, 0, ?, 0)");
  for (int i = 0; i < rows; ++i) {
    if (i % 40 == 0) {
      // Each prepared statement is reset before rebinding so it can be reused for the next row.
      doc.reset();
      doc.bind_all(i / 40, "src/module" + std::to_string(i / 40) + ".ts");
      doc.step();
    }
    sym.reset();
    sym.bind_all(i, symbol_number(i));
    sym.step();
    def.reset();
    def.bind_all(i / 40, i, i % 40, i % 40 + 3);
    def.step();
  }
  db.exec("COMMIT");
}

void BM_ParseSymbol(benchmark::State& state) {
  std::vector<std::string> symbols;
  for (int i = 0; i < 1000; ++i) symbols.push_back(symbol_number(i));
  // Bytes accumulate over all iterations, so SetBytesProcessed receives the total for the whole
  // run.
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& s : symbols) {
      benchmark::DoNotOptimize(symbols::parse_symbol(s));
      bytes += s.size();
    }
  }
  state.SetItemsProcessed(state.iterations() * symbols.size());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ParseSymbol);

// In-memory databases are never cached: every call builds the map.
void BM_BuildNameMap(benchmark::State& state) {
  sqlite::Database db = sqlite::Database::open(":memory:");
  // The row count comes from the Arg registered below.
  fill(db, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(symbols::name_map(db));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildNameMap)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SearchSymbolsCached(benchmark::State& state) {
  auto path = std::filesystem::temp_directory_path() / "dravik_scip_lookup_bench.db";
  // A file left over from an earlier run would make the CREATE TABLE statements in fill fail.
  std::filesystem::remove(path);
  {
    // This inner handle is closed at the end of the block, so the timed searches use a freshly
    // opened connection to the finished file.
    sqlite::Database db = sqlite::Database::open(path);
    fill(db, static_cast<int>(state.range(0)));
  }
  sqlite::Database db = sqlite::Database::open(path);
  // This untimed first call pays the cost of building the map, so the loop measures only lookups
  // over the cached map.
  namefinder::search_symbols(db, "warm up");
  for (auto _ : state) {
    benchmark::DoNotOptimize(namefinder::search_symbols(db, "where does Service12 handle100 run"));
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_SearchSymbolsCached)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_DecodeOccurrences(benchmark::State& state) {
  scip::Document doc;
  for (int i = 0; i < state.range(0); ++i) {
    scip::Occurrence* occ = doc.add_occurrences();
    occ->set_symbol(symbol_number(i));
    // Every third occurrence gets role 1 and the rest get role 8.
    occ->set_symbol_roles(i % 3 == 0 ? 1 : 8);
    auto* r = occ->mutable_single_line_range();
    r->set_line(i / 4), r->set_start_character(i % 80), r->set_end_character(i % 80 + 6);
  }
  std::string raw = doc.SerializeAsString();
  // ZSTD_compressBound is the worst-case compressed size, so compression cannot run out of room;
  // the blob is then cut to the size it returns.
  std::string blob(ZSTD_compressBound(raw.size()), '\0');
  blob.resize(ZSTD_compress(blob.data(), blob.size(), raw.data(), raw.size(), 3));
  for (auto _ : state) benchmark::DoNotOptimize(unpacker::decode_occurrences(blob));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Throughput is counted on the uncompressed protobuf size, not on the compressed blob.
  state.SetBytesProcessed(state.iterations() * raw.size());
}
BENCHMARK(BM_DecodeOccurrences)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
