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

constexpr std::size_t KEPT_MODELS = 2;

// (model name, revision, precision)
using ModelKey = std::tuple<std::string, std::string, embeddings::Precision>;

std::mutex cache_mutex;
// Most recently used first.
std::list<std::pair<ModelKey, std::shared_ptr<embeddings::SentenceModel>>> cache;

fs::path cached_folder(const TableIdentity& stored, const std::string& slug) {
  const fs::path hub = embeddings::hub_cache_dir();
  const fs::path repo_dir = hub / embeddings::repo_folder_name(stored.model_name);
  const std::string revision =
      stored.model_revision == embeddings::UNPINNED ? "main" : stored.model_revision;
  embeddings::check_revision(revision);
  if (auto folder = embeddings::find_snapshot(repo_dir, revision)) return *folder;
  throw RuntimeError("the semantic index of " + slug + " was built with the embedding model " +
                     stored.model_name + "@" + stored.model_revision +
                     ", which is not in the local model cache " + hub.string() +
                     " — run dravik reindex " + slug + " to rebuild it with the configured model");
}

std::shared_ptr<embeddings::SentenceModel> loaded_model(const TableIdentity& stored,
                                                        const std::string& slug) {
  // A table that did not record its precision is read at the reference's.
  const embeddings::Precision precision =
      stored.precision == "int8" ? embeddings::Precision::int8 : embeddings::Precision::fp32;
  const ModelKey key{stored.model_name, stored.model_revision, precision};
  std::lock_guard<std::mutex> lock(cache_mutex);
  auto found = std::find_if(cache.begin(), cache.end(),
                            [&](const auto& entry) { return entry.first == key; });
  if (found != cache.end()) {
    cache.splice(cache.begin(), cache, found);
    return found->second;
  }
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::shared_ptr<embeddings::SentenceModel> loaded =
      embeddings::SentenceModel::load(cached_folder(stored, slug), {threads, false, precision});
  loaded->set_max_seq_length(embeddings::MAX_SEQ_LENGTH);
  cache.emplace_front(key, loaded);
  while (cache.size() > KEPT_MODELS) cache.pop_back();
  return loaded;
}

}  // namespace

std::vector<float> embed_query_with_index_model(const TableIdentity& stored,
                                                const std::string& query, const std::string& slug) {
  return loaded_model(stored, slug)->encode({stored.query_prefix + query}).front();
}

std::size_t word_pieces_with_index_model(const TableIdentity& stored, std::string_view word,
                                         const std::string& slug) {
  return loaded_model(stored, slug)->word_pieces(word);
}

}  // namespace dravik::semantic
