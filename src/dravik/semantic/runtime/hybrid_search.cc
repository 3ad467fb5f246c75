#include "dravik/semantic/runtime/hybrid_search.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string_view>

#include "dravik/base/error.h"
#include "dravik/base/text.h"
#include "dravik/embeddings/embedding_model.h"
#include "dravik/embeddings/hub_cache.h"
#include "dravik/namefinder/extract_tokens.h"
#include "dravik/search/out_of_step.h"
#include "dravik/semantic/runtime/catching_up.h"
#include "dravik/semantic/runtime/encoder_identity.h"
#include "dravik/semantic/runtime/fusion.h"
#include "dravik/semantic/runtime/index_model.h"
#include "dravik/semantic/runtime/legs.h"
#include "dravik/semantic/runtime/store.h"
#include "dravik/semantic/runtime/test_ranking.h"
#include "dravik/semantic/runtime/word_rarity.h"
#include "dravik/semantic/table_summary.h"

namespace dravik::semantic {
namespace {

// The encoder sets process-wide BLAS state: one query embedding at a time.
std::mutex query_encoding;

std::string describe(const TableIdentity& identity) {
  return identity.model_name + "@" + identity.model_revision + " (prefixes " +
         text::quoted(identity.query_prefix) + "/" + text::quoted(identity.doc_prefix) +
         ", content format " + std::to_string(identity.content_format) +
         (identity.precision.empty() ? "" : ", " + identity.precision) + ")";
}

// Whether queries the configured model encodes match the vectors of a table
// of `stored`: a table that did not record its precision is taken to have
// the configured one, as it always was.
bool queries_match(const TableIdentity& configured, TableIdentity stored) {
  if (stored.precision.empty()) stored.precision = configured.precision;
  return configured == stored;
}

// The query as the table's model reads it.
struct EncodedQuery {
  std::vector<float> vector;
  // Its words (lower-case) and their word_parts() that the vocabulary holds
  // whole.
  std::set<std::string> whole_words;
  std::string warning;  // the model's, or the identity mismatch
};

EncodedQuery encode_query(embeddings::EmbeddingModel& model, const TableIdentity& stored,
                          const std::string& query, const std::string& slug,
                          const std::optional<std::string>& run_cache) {
  const TableIdentity configured = encoder_identity(model);
  EncodedQuery encoded;
  std::function<std::size_t(std::string_view)> pieces;
  std::lock_guard<std::mutex> lock(query_encoding);
  if (queries_match(configured, stored)) {
    try {
      encoded.vector = model.embed_query(query);
    } catch (const RuntimeError& e) {
      // The model may be cached where the run that built the table read it.
      const std::string other_cache = other_cache_remedy(run_cache);
      if (other_cache.empty()) throw;
      const std::string here = embeddings::hub_cache_dir().string();
      std::string failure = e.what();
      if (failure.find(here) == std::string::npos) {
        failure += " — this process reads the model cache " + here;
      }
      throw RuntimeError(failure + "; " + other_cache);
    }
    encoded.warning = model.prefix_warning().value_or("");
    pieces = [&](std::string_view word) { return model.word_pieces(word); };
  } else {
    // Built with both prefixes given, the index's model never warns.
    encoded.warning = mismatch_message(configured, stored, slug);
    encoded.vector = embed_query_with_index_model(stored, query, slug, run_cache);
    pieces = [&](std::string_view word) {
      return word_pieces_with_index_model(stored, word, slug, run_cache);
    };
  }
  for (std::string_view word : namefinder::query_words(query)) {
    std::string lower = text::ascii_lower(word);
    if (pieces(lower) == 1) {
      encoded.whole_words.insert(std::move(lower));
      continue;
    }
    for (std::string& part : word_parts(lower)) {
      if (pieces(part) == 1) encoded.whole_words.insert(std::move(part));
    }
  }
  return encoded;
}

Json result_json(const std::string& query, const std::vector<FusedHit>& hits, Json legs,
                 const std::string& warning) {
  Json results = Json::array();
  for (const FusedHit& hit : hits) {
    Json item = Json::object();
    item["repo"] = hit.repo;
    item["filePath"] = hit.file_path;
    item["startLine"] = hit.start_line;
    item["endLine"] = hit.end_line;
    item["symbolName"] =
        hit.symbol_name && !hit.symbol_name->empty() ? Json(*hit.symbol_name) : Json(nullptr);
    item["content"] = hit.content;
    item["score"] = hit.score;
    item["sources"] = hit.sources;
    results.push_back(std::move(item));
  }
  Json result = Json::object();
  result["query"] = query;
  result["results"] = std::move(results);
  result["total"] = static_cast<std::int64_t>(hits.size());
  result["legs"] = std::move(legs);
  if (!warning.empty()) result["warning"] = warning;
  return result;
}

}  // namespace

std::string mismatch_message(const TableIdentity& configured, const TableIdentity& stored,
                             const std::string& slug) {
  return "configured embedding model " + describe(configured) + " differs from the index's " +
         describe(stored) + "; queried with the index's — run dravik reindex " + slug +
         " to migrate";
}

Json semantic_search(const std::string& slug, const std::string& query, long long limit,
                     const SemanticSearchOptions& options) {
  SemanticStore store(config::lancedb_dir(options.root));
  // Every read of the question goes to this one open of the table.
  std::optional<TableReader> table = store.open(slug);
  const std::optional<TableIdentity> stored =
      table ? table->first_identity() : std::optional<TableIdentity>();
  // Before a first embedding installs any rows, the text and symbol legs
  // answer alone.
  if (!stored && !(options.embedding_under_way && options.scip_conn)) throw no_semantic_index(slug);
  const std::optional<TableSummary> summary = read_table_summary(store.db_dir(), slug);
  const bool partial = stored && summary && summary->expected_chunks;

  EncodedQuery encoded;
  if (stored) {
    embeddings::EmbeddingModel& model =
        options.model ? *options.model : embeddings::default_model();
    encoded =
        encode_query(model, *stored, query, slug, summary ? summary->model_cache : std::nullopt);
  }
  std::vector<std::string> warnings;
  if (!encoded.warning.empty()) warnings.push_back(std::move(encoded.warning));
  const std::optional<std::string>& live = options.snapshot_commit;
  std::vector<VectorRow> rows;
  const std::optional<std::string> table_commit =
      stored ? table->commit() : std::optional<std::string>();
  const bool table_behind = live && table_commit && *table_commit != *live;
  const std::shared_ptr<const UnchangedFiles> unchanged =
      UnchangedFiles::of(table_behind ? options.scip_conn : nullptr);
  auto answers = [&](const VectorRow& row) { return !table_behind || unchanged->holds(row); };
  // Behind, the nearest rows are asked for more widely, as some are left out.
  const std::size_t asked = table_behind ? VECTOR_TOP_K * 4 : VECTOR_TOP_K;
  if (stored) {
    for (ScoredRow& found : table->nearest(encoded.vector, asked)) {
      if (rows.size() == VECTOR_TOP_K) break;
      if (answers(found.row)) rows.push_back(std::move(found.row));
    }
  } else {
    warnings.push_back(first_embedding_message(slug));
  }
  if (table_behind)
    warnings.push_back(
        catching_up_message(slug, *table_commit, *live, options.embedding_under_way));
  if (partial) {
    warnings.push_back(partial_table_message(slug, summary->chunks, *summary->expected_chunks,
                                             options.embedding_under_way));
  }
  const std::vector<std::string> terms = code_terms(
      query, options.scip_conn ? declared_names(*options.scip_conn) : DeclaredName{},
      stored ? rare_words(*table) : RareWords{},
      [&](std::string_view word) { return encoded.whole_words.contains(std::string(word)); });
  // What each leg searched for and found, or why it could not answer.
  Json legs = {{"vector", {{"hits", rows.size()}}},
               {"text", {{"terms", terms}}},
               {"symbol", {{"terms", terms}}}};
  const auto unanswered = [&](const char* leg, const std::string& why) {
    legs[leg]["unanswered"] = why;
  };
  std::vector<search::ZoektHit> zoekt_hits;
  if (options.zoekt_base_url) {
    try {
      zoekt_hits = text_leg(*options.zoekt_base_url, slug, query, terms);
    } catch (const search::ZoektUnavailableError& e) {
      unanswered("text", e.what());
    }
  } else {
    unanswered("text", options.zoekt_problem);
  }
  for (std::string& message :
       search::drop_out_of_step(zoekt_hits, [&](const std::string&) { return live; })) {
    warnings.push_back(std::move(message));
  }
  std::vector<namefinder::SymbolHit> symbol_hits;
  if (options.scip_conn) {
    symbol_hits = symbol_leg(*options.scip_conn, query, terms);
  } else {
    unanswered("symbol", "the repository has no published snapshot");
  }
  if (!stored) unanswered("vector", "the first embedding has put no chunk in the table yet");
  if (!legs["text"].contains("unanswered")) legs["text"]["hits"] = zoekt_hits.size();
  if (!legs["symbol"].contains("unanswered")) legs["symbol"]["hits"] = symbol_hits.size();

  // The table's chunks of the files the line hits lie in, so that each hit
  // lifts its chunk; a changed file has other lines.
  std::vector<VectorRow> file_chunks;
  std::vector<std::string> paths;
  for (const search::ZoektHit& hit : zoekt_hits) paths.push_back(hit.path);
  for (const namefinder::SymbolHit& hit : symbol_hits) paths.push_back(hit.file_path);
  if (stored && !paths.empty()) {
    for (auto& [path, chunks] : group_by_path(table->rows_of_files(paths))) {
      for (VectorRow& chunk : chunks) {
        if (answers(chunk)) file_chunks.push_back(std::move(chunk));
      }
    }
  }
  // The question's words beside its code terms say which part of a named
  // class it asks about.
  const std::vector<std::string> question_words = name_matching_words(query, terms);
  std::vector<FusedHit> fused =
      reciprocal_rank_fusion(slug, rows, zoekt_hits, symbol_hits, file_chunks, question_words);
  if (!asks_about_tests(query)) {
    rank_tests_last(fused,
                    options.scip_conn ? test_blocks(*options.scip_conn, fused) : TestBlocks{});
  }
  fused.resize(std::min(fused.size(), static_cast<std::size_t>(std::max(0LL, limit))));
  Json result = result_json(query, fused, std::move(legs), search::join_messages(warnings));
  if (partial) {
    result["coverage"] = {{"chunksEmbedded", summary->chunks},
                          {"chunksTotal", *summary->expected_chunks}};
  }
  return result;
}

}  // namespace dravik::semantic
