// semantic_bench [REPO]: the semantic stage and hybrid search with the test
// model (all-MiniLM-L6-v2 from $DRAVIK_DEPS_DIR/test-models/hub, offline).
//
// 1. Indexes REPO (default: this checkout) into a scratch data root the way
//    the stage's standalone entry does (prepare reading the working tree,
//    then finish chunking with its own parser pool) and reports files,
//    chunks, the embedding time and the whole stage; then runs the stage
//    again on the unchanged tree with a fresh model handle (a new process
//    would load the model again) and reports its cost against the first,
//    and the part of it that loading the model takes.
// 2. Copies the rows into a table of at least 20000 rows and reports
//    semantic_search p50/p99 over 100 queries (no zoekt, no symbols): the
//    whole call, the query embedding alone, the rest of the call without it
//    (identity probe, vector search, fusion), and the whole call when the
//    configured model differs from the table's (the table's model, read
//    from the cache once, stays loaded); and the two table reads the text
//    and symbol legs add to a question with code terms: the rarity of four
//    words (the table's words are read at the first question, once per
//    table, then looked up) and the chunks of ten files (to lift the chunks
//    that line hits lie in).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dravik/embeddings/embedding_model.h"
#include "dravik/semantic/runtime/finishing.h"
#include "dravik/semantic/runtime/fusion.h"
#include "dravik/semantic/runtime/hybrid_search.h"
#include "dravik/semantic/runtime/preparation.h"
#include "dravik/semantic/runtime/store.h"
#include "dravik/semantic/runtime/word_rarity.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace dravik;
using namespace dravik::semantic;

const char* const MINILM = "sentence-transformers/all-MiniLM-L6-v2";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))]; };
  std::printf("  %-34s p50 %8.2f ms  p99 %8.2f ms\n", name, at(0.5), at(0.99));
}

struct StageRun {
  double prepare_ms = 0, finish_ms = 0, embed_ms = 0;
  std::int64_t embedded = 0;
  SemanticIndexReport report;
};

StageRun run_stage(const fs::path& repo, const fs::path& root) {
  embeddings::EmbeddingModel model({.model_name = MINILM});
  PrepareOptions options;
  options.root = root;
  options.model = &model;
  StageRun run;
  auto start = Clock::now();
  SemanticWork work = prepare_semantic(repo, "bench", options);
  run.prepare_ms = ms_since(start);
  syntax::ParserPool pool;
  Clock::time_point embed_start;
  start = Clock::now();
  PreparedChunks prepared;
  run.report = finish_semantic(work, prepared, pool, [&](const EmbedProgress& p) {
    if (p.chunks_done == 0) embed_start = Clock::now();
    if (p.chunks_done == p.chunks_total) run.embed_ms = ms_since(embed_start);
    run.embedded = p.chunks_total;
  });
  run.finish_ms = ms_since(start);
  return run;
}

void print_stage(const char* name, const StageRun& run) {
  std::printf("%s: %lld rows from %lld files, %lld chunks embedded\n", name,
              static_cast<long long>(run.report.rows), static_cast<long long>(run.report.files),
              static_cast<long long>(run.embedded));
  std::printf("  prepare %.0f ms  finish %.0f ms (embedding %.0f ms)  stage %.0f ms\n",
              run.prepare_ms, run.finish_ms, run.embed_ms, run.prepare_ms + run.finish_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path repo = argc > 1 ? fs::path(argv[1]) : fs::path(DRAVIK_SOURCE_DIR);
  ::setenv("HF_HUB_CACHE", (fs::path(DRAVIK_DEPS_DIR) / "test-models/hub").c_str(), 1);
  ::setenv("HF_HUB_OFFLINE", "1", 1);
  const char* tmp = std::getenv("TMPDIR");
  const fs::path root =
      fs::path(tmp ? tmp : "/tmp") / ("semantic_bench." + std::to_string(::getpid()));

  std::printf("repository %s\n", repo.c_str());
  const StageRun first = run_stage(repo, root);
  print_stage("first run", first);
  const StageRun again = run_stage(repo, root);
  print_stage("unchanged re-run", again);
  std::printf("  re-run / first run: %.1f%%\n",
              100.0 * (again.prepare_ms + again.finish_ms) / (first.prepare_ms + first.finish_ms));
  {
    // What the re-run's finish pays to load the model it then embeds nothing with.
    embeddings::EmbeddingModel fresh({.model_name = MINILM});
    const auto start = Clock::now();
    fresh.embed_texts({});
    std::printf("  of which loading the model: %.0f ms\n", ms_since(start));
  }

  SemanticStore store(root / "lancedb");
  std::vector<VectorRow> rows;
  for (const auto& [path, list] : store.rows_by_path("bench")) {
    rows.insert(rows.end(), list.begin(), list.end());
  }
  std::vector<VectorRow> big;
  for (int copy = 0; big.size() < 20000; ++copy) {
    for (VectorRow row : rows) {
      row.file_path = "copy" + std::to_string(copy) + "/" + row.file_path;
      big.push_back(std::move(row));
    }
  }
  store.overwrite("big", big);
  std::printf("hybrid search over %zu rows (100 queries)\n", big.size());

  const std::vector<std::string> questions = {
      "where is the vector table written to disk",
      "how are zoekt search results parsed",
      "which function splits a file into chunks",
      "how is the build lock taken",
      "where are embeddings normalised",
      "how does the registry store repositories",
      "what happens when the semantic plugin is missing",
      "parse the command line arguments",
      "compute the sha256 of a file",
      "how are snapshots published atomically",
  };
  embeddings::EmbeddingModel model({.model_name = MINILM});
  SemanticSearchOptions options;
  options.root = root;
  options.model = &model;
  semantic_search("big", questions[0], 10, options);  // loads the model

  std::vector<double> whole, embedding, rest, mismatched;
  for (int i = 0; i < 100; ++i) {
    const std::string& q = questions[i % questions.size()];
    auto start = Clock::now();
    semantic_search("big", q, 10, options);
    whole.push_back(ms_since(start));

    start = Clock::now();
    std::vector<float> vector = model.embed_query(q);
    embedding.push_back(ms_since(start));

    start = Clock::now();
    SemanticStore per_call(root / "lancedb");
    if (!per_call.table_identity("big")) std::abort();
    std::vector<VectorRow> nearest;
    for (ScoredRow& found : per_call.search("big", vector, VECTOR_TOP_K)) {
      nearest.push_back(std::move(found.row));
    }
    auto fused = reciprocal_rank_fusion("big", nearest, {});
    if (fused.empty()) std::abort();
    rest.push_back(ms_since(start));
  }
  report("semantic_search", whole);
  report("query embedding alone", embedding);
  report("without the query embedding", rest);

  embeddings::EmbeddingModel other({.model_name = MINILM, .query_prefix = "query: "});
  options.model = &other;
  for (int i = 0; i < 100; ++i) {
    auto start = Clock::now();
    semantic_search("big", questions[i % questions.size()], 10, options);
    mismatched.push_back(ms_since(start));
  }
  report("semantic_search, another model set", mismatched);

  std::vector<std::string> paths;
  for (const VectorRow& row : big) {
    if (paths.size() == 10) break;
    if (std::find(paths.begin(), paths.end(), row.file_path) == paths.end()) {
      paths.push_back(row.file_path);
    }
  }
  const RareWords rare = rare_words(store, "big");
  const auto first_read = Clock::now();
  if (rare({"zzzq"}, ENGLISH_ROW_SHARE).empty()) std::abort();
  const double first_rarity = ms_since(first_read);
  std::vector<double> rarity, file_chunks;
  for (int i = 0; i < 100; ++i) {
    auto start = Clock::now();
    if (rare({"table", "chunk", "lock", "zzzq"}, ENGLISH_ROW_SHARE).empty()) std::abort();
    rarity.push_back(ms_since(start));
    start = Clock::now();
    if (store.rows_of_files("big", paths).size() != paths.size()) std::abort();
    file_chunks.push_back(ms_since(start));
  }
  std::printf("  %-34s %8.2f ms\n", "first rarity read of the table", first_rarity);
  report("rarity of 4 words, table words kept", rarity);
  report("chunks of 10 files", file_chunks);
  fs::remove_all(root);
}
