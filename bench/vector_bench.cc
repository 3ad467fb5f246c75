// vector_bench [ROWS DIM]: search latency of the vector store over one table
// of ROWS rows × DIM dimensions (default 100000 × 1024, unit vectors).
//
// Reports the process's first open of the table, which checks the whole
// matrix against its checksum and row norms, against the median of later
// opens (table_identity, as every search starts) and against the first open
// in a new process (this program again, `vector_bench --open DIR`), which
// finds the check recorded; then, over 50 queries against a table in the
// page cache, with the page faults of each:
//   search     SemanticStore::search(slug, query, 30) as hybrid search calls
//              it: open the table (kept mapped from the opens before), the
//              products, partial sort, read the 30 rows
//   sgemv+sort the product and the partial sort alone, on a matrix kept
//              mapped
// and the time to write the table. The table lives in a scratch directory
// under $TMPDIR and is removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dravik/semantic/runtime/cosine_search.h"
#include "dravik/semantic/runtime/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using dravik::semantic::VectorRow;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<float> unit_vector(std::mt19937& rng, std::size_t dim) {
  std::normal_distribution<float> normal;
  std::vector<float> v(dim);
  double sum = 0;
  for (auto& x : v) {
    x = normal(rng);
    sum += double(x) * x;
  }
  for (auto& x : v) x = static_cast<float>(x / std::sqrt(sum));
  return v;
}

long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void report(const char* name, std::vector<double> ms, std::vector<long> faults) {
  std::sort(ms.begin(), ms.end());
  std::sort(faults.begin(), faults.end());
  std::printf("%-11s median %7.2f ms  p90 %7.2f ms  min %7.2f ms  page faults median %ld\n", name,
              ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.front(), faults[faults.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--open") {
    dravik::semantic::SemanticStore store(argv[2]);
    const auto start = Clock::now();
    if (!store.table_identity("bench")) std::abort();
    std::printf("%.2f\n", ms_since(start));
    return 0;
  }
  const std::size_t rows = argc > 1 ? std::stoul(argv[1]) : 100000;
  const std::size_t dim = argc > 2 ? std::stoul(argv[2]) : 1024;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path dir =
      fs::path(tmp ? tmp : "/tmp") / ("vector_bench." + std::to_string(::getpid()));

  std::mt19937 rng(42);
  std::vector<VectorRow> table;
  table.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    VectorRow r;
    r.chunk_id = std::to_string(i);
    r.content_hash = std::string(64, 'c');
    r.file_hash = std::string(64, 'f');
    r.file_path = "src/file" + std::to_string(i / 20) + ".cc";
    r.start_line = static_cast<std::int64_t>(i % 20) * 40 + 1;
    r.end_line = r.start_line + 39;
    r.symbol_name = "symbol" + std::to_string(i);
    r.language = "cpp";
    r.content = std::string(1200, 'x');
    r.vector = unit_vector(rng, dim);
    r.model_name = "BAAI/bge-m3";
    r.model_revision = "rev";
    table.push_back(std::move(r));
  }

  dravik::semantic::SemanticStore store(dir);
  auto start = Clock::now();
  store.overwrite("bench", table);
  std::printf("rows %zu  dim %zu  write %.0f ms  cores %u\n", rows, dim, ms_since(start),
              std::thread::hardware_concurrency());
  table.clear();
  table.shrink_to_fit();

  start = Clock::now();
  if (!store.table_identity("bench")) std::abort();
  const double first_open_ms = ms_since(start);
  std::vector<double> open_ms;
  for (int i = 0; i < 50; ++i) {
    start = Clock::now();
    if (!store.table_identity("bench")) std::abort();
    open_ms.push_back(ms_since(start));
  }
  std::sort(open_ms.begin(), open_ms.end());
  std::printf("first open %.0f ms (matrix checked)  later opens median %.2f ms\n", first_open_ms,
              open_ms[open_ms.size() / 2]);
  const std::string again = std::string(argv[0]) + " --open " + dir.string();
  if (FILE* child = ::popen(again.c_str(), "r")) {
    double ms = 0;
    if (std::fscanf(child, "%lf", &ms) == 1) {
      std::printf("first open in a new process %.2f ms (check recorded)\n", ms);
    }
    ::pclose(child);
  }

  std::vector<std::vector<float>> queries;
  for (int i = 0; i < 55; ++i) queries.push_back(unit_vector(rng, dim));

  std::vector<double> search_ms;
  std::vector<long> search_faults;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const long faults = minor_faults();
    start = Clock::now();
    auto hits = store.search("bench", queries[q], 30);
    if (q >= 5) {  // the first ones warm the cache
      search_ms.push_back(ms_since(start));
      search_faults.push_back(minor_faults() - faults);
    }
    if (hits.size() != std::min<std::size_t>(30, rows)) std::abort();
  }
  report("search", search_ms, search_faults);

  fs::path matrix;
  for (const auto& e : fs::directory_iterator(dir / "bench.lance")) {
    if (e.path().extension() == ".f32") matrix = e.path();
  }
  int fd = ::open(matrix.c_str(), O_RDONLY | O_CLOEXEC);
  dravik::semantic::MappedMatrix mapped(fd, matrix, rows, dim);
  ::close(fd);
  std::vector<float> norms(rows, 1.0f);
  std::vector<double> core_ms;
  std::vector<long> core_faults;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const long faults = minor_faults();
    start = Clock::now();
    auto near = dravik::semantic::nearest_rows(mapped, norms, queries[q], 30);
    if (q >= 5) {
      core_ms.push_back(ms_since(start));
      core_faults.push_back(minor_faults() - faults);
    }
    if (near.empty()) std::abort();
  }
  report("sgemv+sort", core_ms, core_faults);
  fs::remove_all(dir);
}
