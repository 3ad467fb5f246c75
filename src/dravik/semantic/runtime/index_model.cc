/*
 * Loads the embedding model a vector table was built with, from this process's local model cache,
 * so queries can be encoded under the table's identity even when the configured model differs.
 * Both public entry points go through loaded_model(), which keeps a most-recently-used list of
 * loaded models under one mutex and, on a miss, finds the cached snapshot folder via
 * cached_folder(). other_cache_remedy() builds the advice used when the run that built the table
 * read its model from another cache.
 */
#include "dravik/semantic/runtime/index_model.h"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "dravik/base/error.h"
#include "dravik/embeddings/embedding_model.h"
#include "dravik/embeddings/hub_cache.h"
#include "dravik/embeddings/sentence_model.h"

namespace dravik::semantic {
namespace {

namespace fs = std::filesystem;

// Two loaded models at most; loading a third evicts the least recently used, from the back of the
// list.
constexpr std::size_t KEPT_MODELS = 2;

// (model name, revision, precision)
using ModelKey = std::tuple<std::string, std::string, embeddings::Precision>;

std::mutex cache_mutex;
// Most recently used first.
std::list<std::pair<ModelKey, std::shared_ptr<embeddings::SentenceModel>>> cache;

// The folder of the stored model's revision in the hub cache, with an unpinned revision read as
// "main"; a missing folder throws, advising HF_HUB_CACHE when the building run used another cache,
// else a reindex.
fs::path cached_folder(const TableIdentity& stored, const std::string& slug,
                       const std::optional<std::string>& run_cache) {
  const fs::path hub = embeddings::hub_cache_dir();
  const fs::path repo_dir = hub / embeddings::repo_folder_name(stored.model_name);
  const std::string revision =
      stored.model_revision == embeddings::UNPINNED ? "main" : stored.model_revision;
  embeddings::check_revision(revision);
  if (auto folder = embeddings::find_snapshot(repo_dir, revision)) return *folder;
  const std::string other_cache = other_cache_remedy(run_cache);
  throw RuntimeError("the semantic index of " + slug + " was built with the embedding model " +
                     stored.model_name + "@" + stored.model_revision +
                     ", which is not in the model cache this process reads, " + hub.string() +
                     (other_cache.empty() ? " — run dravik reindex " + slug +
                                                " to rebuild it with the configured model"
                                          : "; " + other_cache));
}

std::shared_ptr<embeddings::SentenceModel> loaded_model(
    const TableIdentity& stored, const std::string& slug,
    const std::optional<std::string>& run_cache) {
  // A table that did not record its precision is read at the reference's.
  const embeddings::Precision precision =
      stored.precision == "int8" ? embeddings::Precision::int8 : embeddings::Precision::fp32;
  // Precision is part of the key, so the int8 and fp32 loads of one model are cached apart.
  const ModelKey key{stored.model_name, stored.model_revision, precision};
  // The lock is held across a load too, so a second search missing the same key waits and then
  // finds it loaded instead of loading it again.
  std::lock_guard<std::mutex> lock(cache_mutex);
  auto found = std::find_if(cache.begin(), cache.end(),
                            [&](const auto& entry) { return entry.first == key; });
  if (found != cache.end()) {
    // splice moves the hit to the front without invalidating `found`.
    cache.splice(cache.begin(), cache, found);
    return found->second;
  }
  // hardware_concurrency() may report 0; at least one thread is used.
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::shared_ptr<embeddings::SentenceModel> loaded = embeddings::SentenceModel::load(
      cached_folder(stored, slug, run_cache), {threads, false, precision});
  loaded->set_max_seq_length(embeddings::MAX_SEQ_LENGTH);
  cache.emplace_front(key, loaded);
  while (cache.size() > KEPT_MODELS) cache.pop_back();
  return loaded;
}

}  // namespace

// Empty when no run cache was recorded or it is this cache, by normalized path or by filesystem
// identity; the error_code overload makes a nonexistent path compare unequal instead of throwing.
std::string other_cache_remedy(const std::optional<std::string>& run_cache) {
  if (!run_cache) return "";
  const fs::path here = embeddings::hub_cache_dir();
  std::error_code error;
  if (fs::path(*run_cache).lexically_normal() == here.lexically_normal() ||
      fs::equivalent(*run_cache, here, error)) {
    return "";
  }
  return "the run that built the table read its model from " + *run_cache +
         ": give this process HF_HUB_CACHE=" + *run_cache;
}

std::vector<float> embed_query_with_index_model(const TableIdentity& stored,
                                                const std::string& query, const std::string& slug,
                                                const std::optional<std::string>& run_cache) {
  // The query prefix is prepended, and the single vector for the single text is returned.
  return loaded_model(stored, slug, run_cache)->encode({stored.query_prefix + query}).front();
}

std::size_t word_pieces_with_index_model(const TableIdentity& stored, std::string_view word,
                                         const std::string& slug,
                                         const std::optional<std::string>& run_cache) {
  return loaded_model(stored, slug, run_cache)->word_pieces(word);
}

}  // namespace dravik::semantic
