#include "dravik/semantic/runtime/finishing.h"

#include <algorithm>
#include <unordered_set>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/base/uuid.h"
#include "dravik/chunker/chunk_file.h"
#include "dravik/chunker/limits.h"
#include "dravik/embeddings/embedding_model.h"
#include "dravik/semantic/runtime/source_bytes.h"
#include "dravik/semantic/runtime/store.h"

namespace dravik::semantic {
namespace {

// The input's chunks: the prepared ones when every one carries the input's
// file hash, else chunked afresh from the input's own bytes.
std::vector<chunker::Chunk> chunks_of(const SemanticInput& input,
                                      const PreparedChunks& prepared_chunks,
                                      syntax::ParserPool& pool) {
  auto prepared = prepared_chunks.find(input.file_path);
  if (prepared != prepared_chunks.end() &&
      std::all_of(prepared->second.begin(), prepared->second.end(),
                  [&](const chunker::Chunk& c) { return c.file_hash == input.file_hash; })) {
    return prepared->second;
  }
  const std::string text = text::decode_utf8_replace(read_source_bytes(input.source_path));
  chunker::ChunkFileOptions options;
  options.pool = &pool;
  return chunker::chunk_file(input.file_path, text, input.file_hash, input.language, options);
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
  };
}

}  // namespace

std::optional<TokenStats> token_stats(std::vector<std::int64_t> estimates) {
  if (estimates.empty()) return std::nullopt;
  std::sort(estimates.begin(), estimates.end());
  const std::size_t n = estimates.size();
  const auto p90 = std::min(static_cast<std::size_t>(static_cast<double>(n) * 0.9), n - 1);
  return TokenStats{estimates[n / 2], estimates[p90], estimates.back()};
}

SemanticIndexReport finish_semantic(SemanticWork& work, const PreparedChunks& prepared_chunks,
                                    syntax::ParserPool& pool) {
  std::vector<chunker::Chunk> chunks;
  for (const SemanticInput& input : work.inputs) {
    std::vector<chunker::Chunk> found = chunks_of(input, prepared_chunks, pool);
    chunks.insert(chunks.end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.end()));
  }

  // Each distinct content without a stored vector is embedded once.
  std::vector<std::string> pending_hashes;
  std::vector<std::string> pending_texts;
  std::unordered_set<std::string> seen;
  for (const chunker::Chunk& chunk : chunks) {
    if (!seen.insert(chunk.content_hash).second) continue;
    if (work.vector_by_hash.contains(chunk.content_hash)) continue;
    pending_hashes.push_back(chunk.content_hash);
    pending_texts.push_back(chunk.content);
  }
  std::vector<std::vector<float>> vectors = work.model->embed_texts(pending_texts);
  if (vectors.size() != pending_texts.size()) {
    throw RuntimeError("the embedding model returned " + std::to_string(vectors.size()) +
                       " vectors for " + std::to_string(pending_texts.size()) + " texts");
  }
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    work.vector_by_hash[pending_hashes[i]] = std::move(vectors[i]);
  }

  std::optional<std::int64_t> truncated;
  try {
    truncated = work.model->count_oversized(pending_texts);
  } catch (const std::exception&) {
  }

  std::vector<std::int64_t> estimates;
  std::vector<VectorRow> rows = work.carried;
  for (const chunker::Chunk& chunk : chunks) {
    estimates.push_back(chunker::detail::tokens(chunk.content));
    rows.push_back(new_row(chunk, work));
  }
  work.store->overwrite(work.slug, rows);

  SemanticIndexReport report;
  report.rows = static_cast<std::int64_t>(rows.size());
  report.files = work.admitted;
  report.skipped = work.skipped;
  report.truncated = truncated;
  report.token_stats = token_stats(std::move(estimates));
  report.prefix_warning = work.model->prefix_warning();
  return report;
}

SemanticIndexReport index_semantic(const std::filesystem::path& repo_path, const std::string& slug,
                                   const PrepareOptions& options) {
  PrepareOptions without_manifest = options;
  without_manifest.manifest = nullptr;
  SemanticWork work = prepare_semantic(repo_path, slug, without_manifest);
  syntax::ParserPool pool;
  return finish_semantic(work, {}, pool);
}

}  // namespace dravik::semantic
