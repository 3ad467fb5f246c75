#include "dravik/semantic/runtime/finishing.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/base/uuid.h"
#include "dravik/chunker/chunk_file.h"
#include "dravik/chunker/limits.h"
#include "dravik/declbase/capture.h"
#include "dravik/embeddings/embedding_model.h"
#include "dravik/embeddings/precision.h"
#include "dravik/semantic/runtime/cosine_search.h"
#include "dravik/semantic/runtime/encoding_cost.h"
#include "dravik/semantic/runtime/source_bytes.h"
#include "dravik/semantic/runtime/store.h"
#include "dravik/semantic/runtime/vector_cache.h"

namespace dravik::semantic {
namespace {

// Texts per embedding call, rounded to whole model batches: small enough for
// progress to move every second or so, and batches stay those of one call.
constexpr long long SLICE_TEXTS = 32;

// Each input's chunks, where `prepared_chunks` keeps them (its nodes stay put).
using ChunksByInput = std::vector<const std::vector<chunker::Chunk>*>;

// The input's chunks: the prepared ones when every one carries the input's
// file hash, else chunked afresh from the input's own bytes (as captured,
// for a captured file), hashed as read, and kept in `prepared_chunks`.
const std::vector<chunker::Chunk>& chunks_of(const SemanticWork& work, const SemanticInput& input,
                                             PreparedChunks& prepared_chunks,
                                             syntax::ParserPool& pool) {
  auto prepared = prepared_chunks.find(input.file_path);
  if (prepared != prepared_chunks.end() &&
      std::all_of(prepared->second.begin(), prepared->second.end(),
                  [&](const chunker::Chunk& c) { return c.file_hash == input.file_hash; })) {
    return prepared->second;
  }
  const std::string bytes = input.captured
                                ? declbase::captured_bytes(work.repo_path, *input.captured)
                                : read_source_bytes(input.source_path);
  const std::string text = text::decode_utf8_replace(bytes);
  chunker::ChunkFileOptions options;
  options.pool = &pool;
  std::vector<chunker::Chunk>& kept = prepared_chunks[input.file_path];
  kept = chunker::chunk_file(input.file_path, text, chunker::hash_file(bytes), input.language,
                             options);
  return kept;
}

// The distinct contents without a vector, in order of first occurrence.
struct Pending {
  std::vector<std::string> hashes;
  std::vector<std::string> texts;
  // Per input, how many pending texts must be embedded before every chunk
  // of it has a vector; sorted ascending.
  std::vector<std::int64_t> needed_by_file;
  // What encoding the first i texts costs (encoding_cost.h), i = 0..size;
  // filled by count_costs().
  std::vector<double> cost_before;
  // How many of the inputs' chunks the first i texts give a vector,
  // i = 0..size: one content may stand in several chunks.
  std::vector<std::int64_t> rows_before;
};

Pending pending_of(const ChunksByInput& chunks_by_input, const SemanticWork& work) {
  Pending pending;
  std::unordered_map<std::string, std::int64_t> position;
  std::vector<std::int64_t> rows_of;  // per pending text
  for (const auto* chunks : chunks_by_input) {
    std::int64_t needed = 0;
    for (const chunker::Chunk& chunk : *chunks) {
      if (work.vector_by_hash.contains(chunk.content_hash)) continue;
      auto [it, fresh] = position.try_emplace(chunk.content_hash, pending.texts.size());
      if (fresh) {
        pending.hashes.push_back(chunk.content_hash);
        pending.texts.push_back(chunk.content);
        rows_of.push_back(0);
      }
      needed = std::max(needed, it->second + 1);
      ++rows_of[static_cast<std::size_t>(it->second)];
    }
    pending.needed_by_file.push_back(needed);
  }
  std::sort(pending.needed_by_file.begin(), pending.needed_by_file.end());
  pending.rows_before.reserve(rows_of.size() + 1);
  pending.rows_before.push_back(0);
  for (const std::int64_t rows : rows_of) {
    pending.rows_before.push_back(pending.rows_before.back() + rows);
  }
  return pending;
}

void count_costs(Pending& pending, std::size_t width) {
  pending.cost_before.reserve(pending.texts.size() + 1);
  pending.cost_before.push_back(0);
  for (const std::string& text : pending.texts) {
    pending.cost_before.push_back(pending.cost_before.back() + encoding_cost(text, width));
  }
}

// Takes what the cache holds of the pending contents (vectors of
// `dimension` finite values) into work.vector_by_hash, asking only for
// those it was not asked for before; returns how many.
std::int64_t take_cached(SemanticWork& work, VectorCache& cache, const Pending& pending,
                         std::size_t dimension) {
  std::vector<std::string> unasked;
  for (const std::string& hash : pending.hashes) {
    if (!work.not_in_cache.contains(hash)) unasked.push_back(hash);
  }
  auto found = cache.find(unasked, dimension);
  for (std::string& hash : unasked) {
    if (!found.contains(hash)) work.not_in_cache.insert(std::move(hash));
  }
  const auto taken = static_cast<std::int64_t>(found.size());
  for (auto& [hash, vector] : found) work.vector_by_hash[hash] = std::move(vector);
  return taken;
}

VectorRow new_row(const chunker::Chunk& chunk, const SemanticWork& work) {
  auto vector = work.vector_by_hash.find(chunk.content_hash);
  if (vector == work.vector_by_hash.end()) {
    throw RuntimeError("no vector for the chunk of " + chunk.file_path + " with content hash " +
                       chunk.content_hash);
  }
  const TableIdentity& id = work.identity;
  return VectorRow{
      .chunk_id = uuid4_hex(),
      .content_hash = chunk.content_hash,
      .file_hash = chunk.file_hash,
      .file_path = chunk.file_path,
      .start_line = chunk.start_line,
      .end_line = chunk.end_line,
      .symbol_name = chunk.symbol_name.value_or(""),
      .language = chunk.language,
      .content = chunk.content,
      .vector = vector->second,
      .model_name = id.model_name,
      .model_revision = id.model_revision,
      .query_prefix = id.query_prefix,
      .doc_prefix = id.doc_prefix,
      .content_format = id.content_format,
      .precision = id.precision,
  };
}

// While a first embedding runs, the rows of the files embedded so far are
// installed now and then as a partial table (its summary says how many rows
// the whole one will hold), so that searches answer from them long before
// the embedding is done, when work.partial_schedule says. The test hook
// DRAVIK_TEST_PARTIAL_TABLE_SECONDS fixes the wait (0: after every slice).
class PartialTables {
 public:
  PartialTables(SemanticWork& work, const ChunksByInput& chunks_by_input)
      : work_(work), chunks_by_input_(chunks_by_input) {
    expected_ = static_cast<std::int64_t>(work.carried.size());
    for (const auto* chunks : chunks_by_input)
      expected_ += static_cast<std::int64_t>(chunks->size());
    if (const char* fixed = std::getenv("DRAVIK_TEST_PARTIAL_TABLE_SECONDS")) {
      work.partial_schedule.fix_wait(std::atof(fixed));
    }
    work.partial_schedule.start(now());
  }

  // Installs a partial table when one is due.
  void after_slice() {
    const double started = now();
    if (!work_.partial_tables || !work_.partial_schedule.due(started)) return;
    std::vector<VectorRow> rows = work_.carried;
    for (const auto* chunks : chunks_by_input_) {
      const bool embedded = std::all_of(chunks->begin(), chunks->end(), [&](const auto& chunk) {
        return work_.vector_by_hash.contains(chunk.content_hash);
      });
      if (!embedded) continue;
      for (const chunker::Chunk& chunk : *chunks) rows.push_back(new_row(chunk, work_));
    }
    if (!rows.empty())
      work_.store->overwrite(work_.slug, rows, work_.commit, std::nullopt, expected_);
    const double installed = now();
    work_.partial_schedule.installed(installed);
    seconds_writing_ += installed - started;
    if (!rows.empty()) seconds_per_row_ = (installed - started) / static_cast<double>(rows.size());
  }

  // Adds what the estimate of the time left needs to know of table writes.
  void tell(EmbedProgress& progress) const {
    progress.seconds_writing = seconds_writing_;
    progress.table_rows = expected_;
    progress.seconds_per_row_written = seconds_per_row_;
    if (work_.partial_tables) progress.next_partial_in = work_.partial_schedule.due_in(now());
  }

 private:
  static double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  SemanticWork& work_;
  const ChunksByInput& chunks_by_input_;
  std::int64_t expected_ = 0;  // the rows of the whole table
  double seconds_writing_ = 0;
  std::optional<double> seconds_per_row_;
};

// Embeds the pending texts into work.vector_by_hash and, slice by slice,
// into the cache, giving `partial` its turn after each. The model is called
// (and so loaded) also when nothing is pending.
void embed_pending(SemanticWork& work, VectorCache& cache, const Pending& pending,
                   const EmbedProgressFn& progress, PartialTables& partial) {
  const std::size_t total = pending.texts.size();
  const long long batch = work.model->batch_size;
  const auto slice = static_cast<std::size_t>(batch * std::max(1LL, SLICE_TEXTS / batch));
  auto report = [&](std::size_t done) {
    if (!progress || total == 0) return;
    const auto& needed = pending.needed_by_file;
    const auto files_done =
        std::upper_bound(needed.begin(), needed.end(), static_cast<std::int64_t>(done)) -
        needed.begin();
    EmbedProgress told{files_done, static_cast<std::int64_t>(needed.size()),
                       static_cast<std::int64_t>(done), static_cast<std::int64_t>(total)};
    told.cost_done = pending.cost_before[done];
    told.cost_total = pending.cost_before.back();
    partial.tell(told);
    told.rows_ready = told.table_rows - pending.rows_before.back() + pending.rows_before[done];
    progress(told);
  };
  report(0);
  std::size_t start = 0;
  do {
    const std::size_t end = std::min(start + slice, total);
    std::vector<std::string> texts(pending.texts.begin() + static_cast<std::ptrdiff_t>(start),
                                   pending.texts.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<std::vector<float>> vectors = work.model->embed_texts(texts);
    if (vectors.size() != texts.size()) {
      throw RuntimeError("the embedding model returned " + std::to_string(vectors.size()) +
                         " vectors for " + std::to_string(texts.size()) + " texts");
    }
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      if (!all_finite(vectors[i])) {
        throw RuntimeError(
            "the embedding model returned a vector with values that are not "
            "finite for the text of content hash " +
            pending.hashes[start + i] + " — nothing of it is stored");
      }
    }
    const std::vector<std::string> hashes(
        pending.hashes.begin() + static_cast<std::ptrdiff_t>(start),
        pending.hashes.begin() + static_cast<std::ptrdiff_t>(end));
    if (!hashes.empty()) cache.put(hashes, vectors);
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      work.vector_by_hash[hashes[i]] = std::move(vectors[i]);
    }
    start = end;
    if (start < total) partial.after_slice();
    report(start);
  } while (start < total);
}

// How many of the table's rows the model cuts at its sequence limit; every
// row is counted, carried ones too, so the number describes the table and
// the run says the same number as status does.
std::optional<std::int64_t> truncated_rows(embeddings::EmbeddingModel& model,
                                           const std::vector<VectorRow>& rows) {
  std::vector<std::string> contents;
  contents.reserve(rows.size());
  for (const VectorRow& row : rows) contents.push_back(row.content);
  try {
    return model.count_oversized(contents);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<TokenStats> token_stats(std::vector<std::int64_t> estimates) {
  if (estimates.empty()) return std::nullopt;
  std::sort(estimates.begin(), estimates.end());
  const std::size_t n = estimates.size();
  const auto p90 = std::min(static_cast<std::size_t>(static_cast<double>(n) * 0.9), n - 1);
  return TokenStats{estimates[n / 2], estimates[p90], estimates.back()};
}

SemanticIndexReport finish_semantic(SemanticWork& work, PreparedChunks& prepared_chunks,
                                    syntax::ParserPool& pool, const EmbedProgressFn& progress) {
  ChunksByInput chunks_by_input;
  chunks_by_input.reserve(work.inputs.size());
  for (const SemanticInput& input : work.inputs) {
    chunks_by_input.push_back(&chunks_of(work, input, prepared_chunks, pool));
  }
  VectorCache cache(work.vector_cache, encoder_key(work.identity));
  const std::size_t dimension = work.model->dimension();
  const std::int64_t cached =
      take_cached(work, cache, pending_of(chunks_by_input, work), dimension);
  Pending pending = pending_of(chunks_by_input, work);
  count_costs(pending, dimension);
  PartialTables partial(work, chunks_by_input);
  embed_pending(work, cache, pending, progress, partial);

  std::vector<std::int64_t> estimates;
  std::vector<VectorRow> rows = work.carried;
  for (const auto* chunks : chunks_by_input) {
    for (const chunker::Chunk& chunk : *chunks) {
      estimates.push_back(chunker::detail::tokens(chunk.content));
      rows.push_back(new_row(chunk, work));
    }
  }
  const std::optional<std::int64_t> truncated = truncated_rows(*work.model, rows);
  if (work.hold_table) {
    work.staged_table = work.store->stage(work.slug, rows, work.commit, truncated);
  } else {
    work.store->overwrite(work.slug, rows, work.commit, truncated);
  }
  // The new table's contents are the most recently used; what other recent
  // tables used stays within the bound.
  std::unordered_set<std::string> in_table;
  std::uint64_t table_bytes = 0;
  for (const VectorRow& row : rows) {
    if (in_table.insert(row.content_hash).second) table_bytes += row.vector.size() * sizeof(float);
  }
  cache.retain(in_table, retained_bytes(table_bytes));

  SemanticIndexReport report;
  report.rows = static_cast<std::int64_t>(rows.size());
  report.files = work.admitted;
  report.skipped = work.skipped;
  report.truncated = truncated;
  report.token_stats = token_stats(std::move(estimates));
  report.prefix_warning = work.model->prefix_warning();
  report.embedded = static_cast<std::int64_t>(pending.texts.size());
  report.cached = cached;
  report.cache_repairs = cache.repairs();
  return report;
}

SemanticIndexReport index_semantic(const std::filesystem::path& repo_path, const std::string& slug,
                                   const PrepareOptions& options) {
  PrepareOptions without_manifest = options;
  without_manifest.manifest = nullptr;
  SemanticWork work = prepare_semantic(repo_path, slug, without_manifest);
  syntax::ParserPool pool;
  PreparedChunks cut;
  return finish_semantic(work, cut, pool);
}

}  // namespace dravik::semantic
